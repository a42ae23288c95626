#!/usr/bin/env bash
# The 32-bit Windows build and its tests under Wine. Cross-builds the win32 preset
# (QuarnelMaximizer.dll and quarnel-host.exe), checks the binaries (PE32 for i386, the one
# export `main`, only Windows' own DLLs imported, the ten bitmaps, SSE2 float code everywhere),
# runs the Win32 platform and WAV codec tests under Wine, and holds the Windows builds to the
# Linux ones: the same `info`, bit-identical `process` output for the same input, and the
# editor's window on a virtual screen showing the very pixels of its headless pictures.
#
# Installs what it needs first (Debian 12: scripts/setup.sh windows). Build trees: build/win32
# (the preset), build/win32-tests (the test programs: GoogleTest needs the posix thread
# model), build/win32-linux (the Linux plug-in and host to compare with). The Wine prefix is
# made fresh in build/win32/wineprefix, headless, and its wineserver is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$SECONDS

scripts/setup.sh windows
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

win=build/win32
wtest=build/win32-tests
linux=build/win32-linux
work=$win/wine-work
dll=$win/plugin/QuarnelMaximizer.dll
exe=$win/tools/quarnel-host.exe
objdump=i686-w64-mingw32-objdump

step() { echo "== windows: $*"; }
fail() {
  echo "FAIL (windows): $*" >&2
  exit 1
}

# ---- builds --------------------------------------------------------------------------------

step "build: win32 preset"
cmake --preset win32 >/dev/null
cmake --build "$win" -j "$jobs"
[ -f "$dll" ] || fail "$dll was not built"
[ -f "$exe" ] || fail "$exe was not built"

step "build: Wine test programs"
cmake -S . -B "$wtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQM_MINGW_THREADS=posix -DQM_WINE_TESTS=ON \
  -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF -DQM_BUILD_TOOLS=OFF >/dev/null
cmake --build "$wtest" -j "$jobs" --target qm_platform_win32_test qm_wav_io_builtin_test

step "build: Linux plug-in and host to compare with"
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF \
  -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build "$linux" -j "$jobs" --target QuarnelMaximizer quarnel-host quarnel-picture
so=$linux/plugin/QuarnelMaximizer.so
host=$linux/tools/quarnel-host

# ---- the numbers: SSE2 float code in every translation unit ---------------------------------

step "check: float code generation"
python3 - "$win/compile_commands.json" <<'EOF'
import json, shlex, sys
bad = []
entries = json.load(open(sys.argv[1]))
for e in entries:
    if not e["file"].endswith((".c", ".cc", ".cpp", ".cxx")):
        continue
    words = set(shlex.split(e.get("command") or " ".join(e["arguments"])))
    missing = [f for f in ("-msse2", "-mfpmath=sse", "-ffp-contract=off") if f not in words]
    if "-ffast-math" in words or "-Ofast" in words:
        missing.append("(has fast-math)")
    if missing:
        bad.append(e["file"] + ": " + " ".join(missing))
if bad:
    sys.exit("translation units without IEEE SSE2 float flags:\n  " + "\n  ".join(bad))
print(f"{len(entries)} compile commands carry -msse2 -mfpmath=sse -ffp-contract=off")
EOF
# No x87 arithmetic in our own objects: its 80-bit intermediates, and its dependence on the
# host's precision control word, would change float results. (The static C runtime keeps some
# in its number formatting and in sqrt's error path; that is not our code.)
x87='^(fadd|faddp|fiadd|fsub|fsubp|fsubr|fsubrp|fisub|fisubr|fmul|fmulp|fimul|fdiv|fdivp|fdivr|fdivrp|fidiv|fidivr|fsqrt|fprem|fprem1|fsin|fcos|fsincos|fptan|fpatan|fyl2x|fyl2xp1|f2xm1|fscale|frndint)[lsqt]?$'
objects=0
while IFS= read -r -d '' object; do
  objects=$((objects + 1))
  found=$($objdump -d --no-show-raw-insn "$object" |
    awk -F'\t' 'NF >= 2 { split($2, a, " "); print a[1] }' | grep -cE "$x87" || true)
  [ "$found" -eq 0 ] || fail "$object has $found x87 arithmetic instructions"
done < <(find "$win" -path '*/CMakeFiles/*' -name '*.obj' ! -path '*CompilerId*' -print0)
[ "$objects" -gt 0 ] || fail "no object files found in $win"
echo "$objects object files hold no x87 arithmetic"

# ---- the binaries ---------------------------------------------------------------------------

step "check: PE format, exports, imports, resources"
check_imports() {
  local file=$1 name
  for name in $($objdump -p "$file" | awk '/DLL Name:/ { print $3 }'); do
    case "${name,,}" in
      kernel32.dll | user32.dll | gdi32.dll | ole32.dll | oleaut32.dll | msvcrt.dll | \
        advapi32.dll | shell32.dll | comctl32.dll | comdlg32.dll | winmm.dll | ws2_32.dll) ;;
      *) fail "$file imports $name: only Windows' own DLLs may be imported (libstdc++, libgcc" \
        "and libwinpthread must be linked statically)" ;;
    esac
  done
}
for file in "$dll" "$exe"; do
  [[ "$($objdump -p "$file")" == *"file format pei-i386"* ]] || fail "$file is not PE32 for i386"
  check_imports "$file"
done
dump=$($objdump -p "$dll")
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 }
               on { print $NF }' <<<"$dump")
[ "$exports" = main ] ||
  fail "$dll exports $(wc -w <<<"$exports") names, not exactly main:" $(head -n 8 <<<"$exports")
characteristics=$(awk '$1 == "Characteristics" { print $2; exit }' <<<"$dump")
(((characteristics & 0x2000) != 0)) || fail "$dll is not marked as a DLL"
# The entry point is the C runtime's DLL start-up, which calls DllMain; `main` is only exported.
entry=$(awk '$1 == "AddressOfEntryPoint" { print $2; exit }' <<<"$dump")
main_rva=$(awk '/^Export Address Table/ { on = 1; next } on && /Export RVA/ { print $(NF-2); exit }' \
  <<<"$dump")
[ -n "$main_rva" ] && [ $((16#$entry)) -ne $((16#$main_rva)) ] ||
  fail "$dll's entry point is main's address"
bitmaps=$(i686-w64-mingw32-windres -i "$dll" -J coff -O rc |
  awk '$2 == "2" && $3 == "/*" && $4 == "RT_BITMAP" { print $1 }' | sort -n | tr '\n' ' ')
[ "$bitmaps" = "128 129 130 131 132 133 134 135 136 137 " ] ||
  fail "$dll binds bitmaps '$bitmaps', not 128 to 137"
echo "PE32 i386; exports main; imports only system DLLs; bitmaps 128 to 137"

# ---- Wine -----------------------------------------------------------------------------------

export WINEPREFIX=$root/$win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Wine prefix"
  rm -rf "$WINEPREFIX"
  env -u DISPLAY wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# Wine's desktop belongs to its wineserver, which outlives the last program by a few seconds:
# a program that needs a display must not meet one started without it, so each headless run
# gets a server of its own.
headless() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  local status=0
  xvfb-run -a -s "-screen 0 1280x1024x24" "$@" || status=$?
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  return $status
}
# Windows' name of a file here (drive Z: is the root in a Wine prefix), without starting Wine.
windows_path() {
  local path
  path=$(realpath "$1")
  echo "Z:${path//\//\\}"
}

step "tests under Wine: Win32 platform, WAV codec"
QM_PLUGIN_DLL=$(windows_path "$dll") GTEST_BRIEF=1 \
  headless wine "$wtest/platform/win32/tests/qm_platform_win32_test.exe" ||
  fail "Win32 platform tests"
GTEST_BRIEF=1 wine "$wtest/platform/win32/tests/qm_wav_io_builtin_test.exe" ||
  fail "WAV codec tests"

# ---- the Windows builds against the Linux ones ----------------------------------------------

step "compare: info"
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
"$host" info "$so" | tail -n +2 >"$work/info-linux.txt"
wine "$exe" info "$dll" | tr -d '\r' | tail -n +2 >"$work/info-windows.txt"
diff -u "$work/info-linux.txt" "$work/info-windows.txt" ||
  fail "info differs between the Linux and the Windows plug-in (apart from the path)"
echo "info: $(wc -l <"$work/info-linux.txt") lines alike"

step "compare: process"
# Music near full scale, silence, hot peaks up to +12 dBFS, subnormal samples, then music
# driven 9.5 dB over: 32-bit float stereo at 44100 Hz.
python3 - "$work/input.wav" <<'EOF'
import math, struct, sys
rate = 44100
def music(n, seed, gain):
    out = []
    for i in range(n):
        t = i / rate
        env = math.exp(-((t * 2.0) % 0.5) * 6.0)
        l = 0.45 * math.sin(2 * math.pi * 110 * t) + \
            0.3 * env * math.sin(2 * math.pi * 440.0 * t * (1 + 0.001 * seed))
        r = 0.4 * math.sin(2 * math.pi * 164.81 * t + 0.3) + \
            0.35 * env * math.sin(2 * math.pi * 659.25 * t)
        out.append((gain * l, gain * r))
    return out
sig = music(rate, 1, 1.0) + [(0.0, 0.0)] * (rate // 2)
for k in range(20):
    sig += [(4.0 * (-1) ** k, -2.5 * (-1) ** k)] + [(0.0, 0.0)] * 500
sig += [(1e-39, -1e-41)] * 1000 + music(rate // 2, 2, 3.0) + [(0.0, 0.0)] * 2000
data = b"".join(struct.pack("<ff", l, r) for (l, r) in sig)
head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
head += b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, rate, rate * 8, 8, 32)
head += b"data" + struct.pack("<I", len(data))
open(sys.argv[1], "wb").write(head + data)
EOF
run_both() {
  local name=$1
  shift
  (cd "$work/linux" && "$root/$host" process "$@" ../input.wav "$name.wav" "$root/$so") \
    >"$work/linux/$name.txt" || fail "Linux process $name"
  (cd "$work/windows" && wine "$root/$exe" process "$@" ../input.wav "$name.wav" "$root/$dll") |
    tr -d '\r' >"$work/windows/$name.txt" || fail "Windows process $name"
  cmp "$work/linux/$name.wav" "$work/windows/$name.wav" ||
    fail "process $name: the Windows output differs from the Linux output ($*)"
  # The Windows host measures no loudness (no libebur128 for mingw): those lines stay out.
  local skip='^(Plug-in|Loudness|Sample peak|True peak|Over ceiling| +input +output$)'
  diff -u <(grep -v -E "$skip" "$work/linux/$name.txt") \
    <(grep -v -E "$skip" "$work/windows/$name.txt") || fail "process $name: summaries differ"
  echo "process $name ($*): identical output"
}
run_both default
run_both threshold --param Threshold=0.2 --param ARC=0
run_both ceiling --param Threshold=1 --param MaxOutput=0.5
run_both metered --metering --block 100 --param ReleaseTime=0.3 --param ARC=0
run_both pcm16 --bits 16 --param Threshold=0.5
run_both pcm24 --bits 24 --program 2 --param MaxOutput=0.1

# The album batch (worker threads on Windows' own thread calls) and the run's picture.
mkdir -p "$work/album-in"
for name in a b c; do cp "$work/input.wav" "$work/album-in/$name.wav"; done
for side in linux windows; do
  if [ $side = linux ]; then
    run=("$root/$host") plug=$root/$so
  else
    run=(wine "$root/$exe") plug=$root/$dll
  fi
  (cd "$work/$side" && "${run[@]}" process --bits 16 --param Threshold=-6dB --jobs 3 \
    --out-dir album --plugin "$plug" ../album-in/a.wav ../album-in/b.wav ../album-in/c.wav &&
    "${run[@]}" process --plot run.png --plugin "$plug" ../input.wav plotted.wav) >/dev/null ||
    fail "$side album or plot"
done
for name in album/a.wav album/b.wav album/c.wav run.png; do
  cmp "$work/linux/$name" "$work/windows/$name" ||
    fail "$name: the Windows host wrote other bytes than the Linux one"
done
echo "album of 3 and plot: identical output"

step "compare: the editor's window under Wine with its headless pictures"
# Each state as the Linux build draws it without a window system, and as the Windows host's
# window shows it on the screen: the same pixels, through the real paint, mouse and timer path.
pictures=$work/editor
mkdir -p "$pictures"
picture=$(find "$linux/tools" -name quarnel-picture -type f -perm -u+x | head -n 1)
[ -n "$picture" ] || fail "quarnel-picture was not built"
for state in default about arc-off; do
  "$picture" "$state" "$pictures/$state-linux.png" >/dev/null
done
headless bash -c '
  set -e
  exe=$1 dll=$2 out=$3
  wine "$exe" edit --screenshot "$out/default-windows.png" "$dll"
  wine "$exe" edit --click 90,186 --screenshot "$out/about-windows.bmp" "$dll"
  wine "$exe" edit --seconds 0.5 --param ARC=0 --screenshot "$out/arc-off-windows.png" "$dll"
' _ "$exe" "$dll" "$pictures" >/dev/null 2>"$pictures/wine.log" ||
  { cat "$pictures/wine.log" >&2; fail "the Windows host could not show the editor"; }
python3 - "$pictures" <<'EOF' || fail "the editor's window differs from its headless picture"
import struct, sys, zlib

def bmp(path):
    b = open(path, "rb").read()
    assert b[:2] == b"BM", path
    offset = struct.unpack("<I", b[10:14])[0]
    w, h = struct.unpack("<ii", b[18:26])
    assert struct.unpack("<H", b[28:30])[0] == 24, path
    row = (w * 3 + 3) // 4 * 4
    rows = range(abs(h) - 1, -1, -1) if h > 0 else range(abs(h))
    return w, abs(h), [[tuple(b[offset + r * row + 3 * x:offset + r * row + 3 * x + 3][::-1])
                        for x in range(w)] for r in rows]

def png(path):
    b = open(path, "rb").read()
    assert b[:8] == b"\x89PNG\r\n\x1a\n", path
    at, data = 8, b""
    while at < len(b):
        n, kind = struct.unpack(">I4s", b[at:at + 8])
        body = b[at + 8:at + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, path
            ch = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            data += body
        at += 12 + n
    raw, stride, prev, out, p = zlib.decompress(data), w * ch, bytearray(w * ch), [], 0
    for _ in range(h):
        f, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for x in range(stride):
            a = line[x - ch] if x >= ch else 0
            c = prev[x - ch] if x >= ch else 0
            u = prev[x]
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + u) & 255
            elif f == 3:
                line[x] = (line[x] + (a + u) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(u - c), abs(a - c), abs(a + u - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else u if pb <= pc else c)) & 255
        out.append([tuple(line[x * ch:x * ch + 3]) for x in range(w)])
        prev = line
    return w, h, out

folder, failed = sys.argv[1], False
for state, kind in (("default", "png"), ("about", "bmp"), ("arc-off", "png")):
    ew, eh, expected = png(f"{folder}/{state}-linux.png")
    path = f"{folder}/{state}-windows.{kind}"
    aw, ah, actual = (bmp if kind == "bmp" else png)(path)
    if (aw, ah) != (ew, eh):
        print(f"{state}: the window is {aw} x {ah}, the picture {ew} x {eh}")
        failed = True
        continue
    diffs = [(x, y) for y in range(eh) for x in range(ew) if actual[y][x] != expected[y][x]]
    if diffs:
        x, y = diffs[0]
        print(f"{state}: {len(diffs)} pixels differ, first at ({x}, {y}): "
              f"Linux {expected[y][x]}, Windows {actual[y][x]} (see {path})")
        failed = True
    else:
        print(f"editor {state}: {ew} x {eh} pixels alike")
sys.exit(1 if failed else 0)
EOF

echo "== windows: all passed in $((SECONDS - start)) s"
