#!/usr/bin/env bash
# The Windows builds and their tests under Wine, for the 32-bit DLL and the 64-bit one. For
# each: cross-builds its preset (QuarnelMaximizer.dll and quarnel-host.exe), checks the
# binaries (PE32 for i386 or PE32+ for x86-64; the exports, `main` alone in the 32-bit DLL,
# `VSTPluginMain` and `main` in the 64-bit one; only Windows' own DLLs imported; the ten
# bitmaps; IEEE SSE2 float code everywhere; no emulated thread-local of our own in the DLL),
# runs the Win32 platform, WAV codec and limiter tests under Wine, and holds the Windows builds
# to the Linux one: the same `info`, bit-identical `process` output for the same input with the
# same summary (loudness and true peak included; a loudness target too), the same `analyze`, the
# editor's window on a virtual screen showing the very pixels of its headless pictures, also
# when a script clicks and takes the picture; the editor also runs with an audio thread and
# ends cleanly. With both architectures, each host refuses the other's DLL and says why.
#
# Installs what it needs first (Debian 12: scripts/setup.sh windows). Presets: win32 and win64
# (what we ship), win32-tests and win64-tests (the test programs: GoogleTest needs the posix
# thread model), linux-reference (the Linux plug-in and host to compare with). Each
# architecture has a Wine prefix of its own kind, made headless when missing, in
# build/win32/wineprefix or build/win64/wineprefix; its wineserver is stopped when it is done.
# Usage: scripts/test-windows.sh [32|64]... (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$SECONDS

scripts/setup.sh windows
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
architectures=("$@")
[ $# -gt 0 ] || architectures=(32 64)

# Where the binaries sit inside a build tree: one variable each, for when a folder moves.
plugin_dir=plugin
host_dir=tools
wine_tests_dir=tests/win32

linux=build/linux-reference
shared=build/wine-work  # the Linux side's files, shared by both architectures

step() { echo "== windows: $*"; }
fail() {
  echo "FAIL (windows): $*" >&2
  exit 1
}

# Selects the architecture the steps below work on.
architecture() {
  bits=$1
  win=build/win$bits
  wtest=build/win$bits-tests
  work=$win/wine-work
  dll=$win/$plugin_dir/QuarnelMaximizer.dll
  exe=$win/$host_dir/quarnel-host.exe
  case $bits in
    32)
      triple=i686-w64-mingw32 pe_format=pei-i386 wine_arch=win32
      exports_wanted="main"
      # x87 is the 32-bit default: every unit must ask for SSE2 arithmetic.
      float_flags="-msse2 -mfpmath=sse -ffp-contract=off"
      ;;
    64)
      triple=x86_64-w64-mingw32 pe_format=pei-x86-64 wine_arch=win64
      exports_wanted="VSTPluginMain main"
      float_flags="-ffp-contract=off"  # SSE2 is the architecture's own float arithmetic
      ;;
    *) fail "no architecture '$bits' (32 or 64)" ;;
  esac
  objdump=$triple-objdump
  export WINEPREFIX=$root/$win/wineprefix WINEARCH=$wine_arch
  our_prefix=$WINEPREFIX
}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Only the server of a prefix of ours: before one is chosen, wineserver would stop another.
our_prefix=""
trap '[ -z "$our_prefix" ] || WINEPREFIX=$our_prefix wineserver -k >/dev/null 2>&1 || true' EXIT

# ---- builds --------------------------------------------------------------------------------

for bits in "${architectures[@]}"; do
  architecture "$bits"
  step "build: win$bits preset"
  cmake --preset "win$bits" >/dev/null
  cmake --build "$win" -j "$jobs"
  [ -f "$dll" ] || fail "$dll was not built"
  [ -f "$exe" ] || fail "$exe was not built"

  step "build: Wine test programs (win$bits-tests preset)"
  cmake --preset "win$bits-tests" >/dev/null
  cmake --build "$wtest" -j "$jobs" --target qm_platform_win32_test qm_wav_io_builtin_test \
    qm_dsp_wine_test
done

step "build: Linux plug-in and host to compare with (linux-reference preset)"
cmake --preset linux-reference >/dev/null
cmake --build "$linux" -j "$jobs" --target QuarnelMaximizer quarnel-host quarnel-picture
so=$linux/$plugin_dir/QuarnelMaximizer.so
host=$linux/$host_dir/quarnel-host
picture=$(find "$linux/$host_dir" -name quarnel-picture -type f -perm -u+x | head -n 1)
[ -n "$picture" ] || fail "quarnel-picture was not built"

# ---- the numbers: IEEE SSE2 float code in every translation unit ----------------------------

check_float_code() {
  step "check: float code generation (win$bits)"
  # shellcheck disable=SC2086  # one argument a flag
  python3 - "$win/compile_commands.json" $float_flags <<'EOF'
import json, shlex, sys
bad = []
entries = json.load(open(sys.argv[1]))
for e in entries:
    if not e["file"].endswith((".c", ".cc", ".cpp", ".cxx")):
        continue
    words = set(shlex.split(e.get("command") or " ".join(e["arguments"])))
    missing = [f for f in sys.argv[2:] if f not in words]
    if "-ffast-math" in words or "-Ofast" in words:
        missing.append("(has fast-math)")
    if missing:
        bad.append(e["file"] + ": " + " ".join(missing))
if bad:
    sys.exit("translation units without IEEE float flags:\n  " + "\n  ".join(bad))
print(f"{len(entries)} compile commands carry", " ".join(sys.argv[2:]))
EOF
  # No x87 arithmetic in our own objects: its 80-bit intermediates, and its dependence on the
  # host's precision control word, would change float results. (The static C runtime keeps
  # some in its number formatting and in sqrt's error path; that is not our code.)
  local x87='^(fadd|faddp|fiadd|fsub|fsubp|fsubr|fsubrp|fisub|fisubr|fmul|fmulp|fimul|fdiv|fdivp|fdivr|fdivrp|fidiv|fidivr|fsqrt|fprem|fprem1|fsin|fcos|fsincos|fptan|fpatan|fyl2x|fyl2xp1|f2xm1|fscale|frndint)[lsqt]?$'
  local objects=0 object found
  while IFS= read -r -d '' object; do
    objects=$((objects + 1))
    found=$($objdump -d --no-show-raw-insn "$object" |
      awk -F'\t' 'NF >= 2 { split($2, a, " "); print a[1] }' | grep -cE "$x87" || true)
    [ "$found" -eq 0 ] || fail "$object has $found x87 arithmetic instructions"
  done < <(find "$win" -path '*/CMakeFiles/*' -name '*.obj' ! -path '*CompilerId*' -print0)
  [ "$objects" -gt 0 ] || fail "no object files found in $win"
  echo "$objects object files hold no x87 arithmetic"
}

# ---- the binaries ---------------------------------------------------------------------------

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

check_binaries() {
  step "check: PE format, exports, imports, resources (win$bits)"
  local file dump exports characteristics entry rvas rva bitmaps
  for file in "$dll" "$exe"; do
    [[ "$($objdump -p "$file")" == *"file format $pe_format"* ]] ||
      fail "$file is not $pe_format"
    check_imports "$file"
  done
  dump=$($objdump -p "$dll")
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 }
                 on { print $NF }' <<<"$dump" | tr '\n' ' ')
  [ "$exports" = "$exports_wanted " ] ||
    fail "$dll exports '$exports', not exactly '$exports_wanted'"
  characteristics=$(awk '$1 == "Characteristics" { print $2; exit }' <<<"$dump")
  (((characteristics & 0x2000) != 0)) || fail "$dll is not marked as a DLL"
  # The entry point is the C runtime's DLL start-up, which calls DllMain; the VST 2 entries
  # are only exported.
  entry=$(awk '$1 == "AddressOfEntryPoint" { print $2; exit }' <<<"$dump")
  rvas=$(awk '/^Export Address Table/ { on = 1; next } on && /Export RVA/ { print $(NF-2) }
              on && NF == 0 { on = 0 }' <<<"$dump")
  [ -n "$rvas" ] || fail "$dll has no export addresses"
  for rva in $rvas; do
    [ $((16#$entry)) -ne $((16#$rva)) ] || fail "$dll's entry point is an export's address"
  done
  bitmaps=$($triple-windres -i "$dll" -J coff -O rc |
    awk '$2 == "2" && $3 == "/*" && $4 == "RT_BITMAP" { print $1 }' | sort -n | tr '\n' ' ')
  [ "$bitmaps" = "128 129 130 131 132 133 134 135 136 137 " ] ||
    fail "$dll binds bitmaps '$bitmaps', not 128 to 137"
  echo "$pe_format; exports $exports_wanted; imports only system DLLs; bitmaps 128 to 137"
}

# mingw emulates C++ thread-locals: the first touch on each thread allocates the variable's
# block (__emutls_get_address), which a host's audio threads must never meet. The C++ runtime
# linked into the DLL keeps its own; none may come from our code.
check_thread_locals() {
  step "check: no emulated thread-locals of our own in the DLL (win$bits)"
  local inputs input found ours
  # The objects and static libraries the DLL is linked from, as the build itself lists them.
  inputs=$(ninja -C "$win" -t query "$plugin_dir/QuarnelMaximizer.dll" |
    awk '/^  input:/ { on = 1; next } /^  outputs:/ { on = 0 }
         on && $1 != "||" { print $NF }' | grep -E '\.(obj|a)$' || true)
  grep -q 'libqm_dsp\.a$' <<<"$inputs" || fail "the DLL's link inputs were not found in $win"
  found=""
  for input in $inputs; do
    ours=$($objdump -t "$win/$input" | grep -oE '_?__emutls_(v\.[^ ]+|get_address)' | sort -u |
      tr '\n' ' ' || true)
    [ -z "$ours" ] || found+="  $input: $ours"$'\n'
  done
  [ -z "$found" ] || fail "emulated thread-locals in the DLL's own code:"$'\n'"$found"
  # And in the DLL as linked: no emulated variable in our namespace.
  ours=$($objdump -t "$dll" | grep -oE '__emutls_v\._Z[^ ]*2qm[^ ]*' || true)
  [ -z "$ours" ] || fail "$dll holds emulated thread-locals of ours: $ours"
  echo "$(wc -w <<<"$inputs") link inputs and the DLL: no emulated thread-local of ours" \
    "(the C++ runtime's: $($objdump -t "$dll" | grep -c '__emutls_v\.' || true))"
}

# ---- Wine -----------------------------------------------------------------------------------

wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    step "Wine prefix ($WINEARCH)"
    rm -rf "$WINEPREFIX"
    env -u DISPLAY wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
}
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

wine_tests() {
  step "tests under Wine: Win32 platform, WAV codec and output guard (win$bits)"
  QM_PLUGIN_DLL=$(windows_path "$dll") GTEST_BRIEF=1 \
    headless wine "$wtest/$wine_tests_dir/qm_platform_win32_test.exe" ||
    fail "Win32 platform tests (win$bits)"
  GTEST_BRIEF=1 wine "$wtest/$wine_tests_dir/qm_wav_io_builtin_test.exe" ||
    fail "WAV codec and output guard tests (win$bits)"
  step "tests under Wine: the limiter against its straightforward step (win$bits)"
  GTEST_BRIEF=1 wine "$wtest/$wine_tests_dir/qm_dsp_wine_test.exe" ||
    fail "limiter tests (win$bits)"
}

# ---- the Linux side, once -------------------------------------------------------------------

step "Linux reference: info, input signal, editor pictures"
rm -rf "$shared"
mkdir -p "$shared/editor"
"$host" info "$so" | tail -n +2 >"$shared/info-linux.txt"
# Music near full scale, silence, hot peaks up to +12 dBFS, subnormal samples, then music
# driven 9.5 dB over: 32-bit float stereo at 44100 Hz.
python3 - "$shared/input.wav" <<'EOF'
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
for state in default about arc-off; do
  "$picture" "$state" "$shared/editor/$state-linux.png" >/dev/null
done

# ---- the Windows builds against the Linux one -----------------------------------------------

compare_info() {
  step "compare: info (win$bits)"
  wine "$exe" info "$dll" | tr -d '\r' | tail -n +2 >"$work/info-windows.txt"
  diff -u "$shared/info-linux.txt" "$work/info-windows.txt" ||
    fail "info differs between the Linux and the win$bits plug-in (apart from the path)"
  echo "info: $(wc -l <"$shared/info-linux.txt") lines alike"
}

run_both() {
  local name=$1
  shift
  mkdir -p "$shared/linux"
  if [ ! -f "$shared/linux/$name.wav" ]; then
    (cd "$shared/linux" && "$root/$host" process "$@" ../input.wav "$name.wav" "$root/$so") \
      >"$shared/linux/$name.txt" || fail "Linux process $name"
  fi
  (cd "$work/windows" && wine "$root/$exe" process "$@" ../input.wav "$name.wav" "$root/$dll") |
    tr -d '\r' >"$work/windows/$name.txt" || fail "win$bits process $name"
  cmp "$shared/linux/$name.wav" "$work/windows/$name.wav" ||
    fail "process $name: the win$bits output differs from the Linux output ($*)"
  # The whole summary, loudness and true peak included, but the plug-in's path.
  diff -u <(grep -v '^Plug-in' "$shared/linux/$name.txt") \
    <(grep -v '^Plug-in' "$work/windows/$name.txt") || fail "process $name: summaries differ"
  echo "process $name ($*): identical output and summary"
}

# analyze: the same figures from both hosts.
compare_analyze() {
  step "compare: analyze (win$bits)"
  if [ ! -f "$shared/linux/analyze.json" ]; then
    (cd "$shared/linux" && "$root/$host" analyze --json - ../input.wav default.wav pcm16.wav) \
      >"$shared/linux/analyze.json" || fail "Linux analyze"
  fi
  (cd "$work/windows" && wine "$root/$exe" analyze --json - ../input.wav default.wav pcm16.wav) |
    tr -d '\r' >"$work/windows/analyze.json" || fail "win$bits analyze"
  # The same figures; the C runtimes print a double's seventeenth digit each their own way.
  python3 - "$shared/linux/analyze.json" "$work/windows/analyze.json" <<'PY' ||
import json, sys
def same(a, b, where):
    if isinstance(a, float) or isinstance(b, float):
        assert abs(a - b) <= 1e-9, f"{where}: {a} and {b}"
    elif isinstance(a, dict):
        assert a.keys() == b.keys(), f"{where}: keys {list(a)} and {list(b)}"
        for k in a:
            same(a[k], b[k], f"{where}.{k}")
    elif isinstance(a, list):
        assert len(a) == len(b), where
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{where}[{i}]")
    else:
        assert a == b, f"{where}: {a!r} and {b!r}"
same(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), "analyze")
PY
    fail "analyze: the win$bits host measures otherwise than the Linux one"
  echo "analyze: loudness, range, peaks, PLR and clipped samples alike (to 1e-9 dB)"
}

compare_process() {
  step "compare: process (win$bits)"
  run_both default
  run_both threshold --param Threshold=norm:0.2 --param ARC=0
  run_both ceiling --param Threshold=norm:1 --param MaxOutput=norm:0.5
  run_both metered --metering --block 100 --param ReleaseTime=norm:0.3 --param ARC=0
  run_both attack --param ReleaseTime=norm:0 --param ARC=0 --param Threshold=norm:0.5 --block 64
  run_both pcm16 --bits 16 --param Threshold=norm:0.5
  run_both pcm24 --bits 24 --program 2 --param MaxOutput=norm:0.1
  run_both target --bits 16 --target-loudness -16LUFS --max-true-peak -1dBTP
  compare_analyze
  compare_album
}

# The album batch (worker threads on Windows' own thread calls) with a picture a file, and the
# run's picture (true-peak overs marked): the same bytes from both hosts.
compare_album() {
  local album=(--bits 16 --param Threshold=-6dB --jobs 3 --out-dir album --plot album-plots)
  local inputs=("$root/$shared/album-in/a.wav" "$root/$shared/album-in/b.wav"
                "$root/$shared/album-in/c.wav")
  if [ ! -f "$shared/linux/run.png" ]; then
    mkdir -p "$shared/album-in" "$shared/linux"
    for name in a b c; do cp "$shared/input.wav" "$shared/album-in/$name.wav"; done
    (cd "$shared/linux" && "$root/$host" process "${album[@]}" --plugin "$root/$so" "${inputs[@]}" &&
      "$root/$host" process --plot run.png --plugin "$root/$so" ../input.wav plotted.wav) \
      >/dev/null || fail "Linux album or plot"
  fi
  (cd "$work/windows" && wine "$root/$exe" process "${album[@]}" --plugin "$root/$dll" "${inputs[@]}" &&
    wine "$root/$exe" process --plot run.png --plugin "$root/$dll" ../input.wav plotted.wav) \
    >/dev/null || fail "win$bits album or plot"
  for name in album/a.wav album/b.wav album/c.wav album-plots/a.png album-plots/c.png run.png; do
    cmp "$shared/linux/$name" "$work/windows/$name" ||
      fail "$name: the win$bits host wrote other bytes than the Linux one"
  done
  echo "album of three with its pictures, and a plot: identical output"
}

compare_editor() {
  step "compare: the editor's window under Wine with its headless pictures (win$bits)"
  # Each state as the Linux build draws it without a window system, and as the Windows host's
  # window shows it on the screen: the same pixels, through the real paint, mouse and timer
  # path.
  local pictures=$work/editor
  mkdir -p "$pictures"
  cp "$shared"/editor/*-linux.png "$pictures/"
  # The about splash once more, clicked and taken by a script; then the editor with an audio
  # thread playing through the plug-in, which must end as cleanly as the others.
  printf 'click 90 186\nwait 200\nscreenshot %s\n' "$pictures/about-script-windows.png" \
    >"$pictures/about.script"
  headless bash -c '
    set -e
    exe=$1 dll=$2 out=$3
    wine "$exe" edit --screenshot "$out/default-windows.png" "$dll"
    wine "$exe" edit --click 90,186 --screenshot "$out/about-windows.bmp" "$dll"
    wine "$exe" edit --seconds 0.5 --param ARC=0 --screenshot "$out/arc-off-windows.png" "$dll"
    wine "$exe" edit --script "$out/about.script" "$dll"
    wine "$exe" edit --audio --seconds 1 "$dll"
  ' _ "$exe" "$dll" "$pictures" >/dev/null 2>"$pictures/wine.log" ||
    { cat "$pictures/wine.log" >&2; fail "the win$bits host could not show the editor"; }
python3 - "$pictures" <<'EOF' || fail "the win$bits editor's window differs from its headless picture"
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
for state, kind, reference in (("default", "png", "default"), ("about", "bmp", "about"),
                               ("arc-off", "png", "arc-off"), ("about-script", "png", "about")):
    ew, eh, expected = png(f"{folder}/{reference}-linux.png")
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
}

# The Windows host's output guard (CreateFile CREATE_NEW, FlushFileBuffers, MoveFileEx, file
# identity by volume and file index), as a user meets it: a target that is the input or the
# plug-in is refused and both stay as they were; a target in a missing folder or a read-only
# one is refused before the run; the NUL device is written directly; a resumed run skips what
# is complete and appends to its results log; no temporary file is left.
check_guard() {
  step "check: what the Windows host may write over (win$bits)"
  local dir=$work/guard code
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$shared/input.wav" "$dir/in.wav"
  cp "$dll" "$dir/plug.dll"
  cp "$dir/in.wav" "$dir/in.before" && cp "$dir/plug.dll" "$dir/plug.before"
  printf 'keep' >"$dir/locked.wav" && chmod a-w "$dir/locked.wav"
  guard_case() {  # guard_case EXIT REASON ARGS...: the exit code and the reason on stderr
    local want=$1 reason=$2
    shift 2
    code=0
    (cd "$dir" && wine "$root/$exe" process "$@") >"$dir/out.txt" 2>"$dir/err.txt" || code=$?
    [ "$code" -eq "$want" ] || fail "process $* gave $code, not $want: $(cat "$dir/err.txt")"
    grep -qF "$reason" "$dir/err.txt" || fail "process $*: no '$reason' in: $(cat "$dir/err.txt")"
  }
  guard_case 2 "is the input file" in.wav IN.WAV plug.dll
  guard_case 2 "the JSON summary 'plug.dll' is the plug-in" --json plug.dll in.wav out.wav plug.dll
  guard_case 2 "the plot 'out.wav' is also the output" --plot out.wav in.wav out.wav plug.dll
  guard_case 1 "the folder 'missing' does not exist" in.wav 'missing\out.wav' plug.dll
  guard_case 1 "it is read-only" in.wav locked.wav plug.dll
  cmp "$dir/in.wav" "$dir/in.before" || fail "the input changed"
  cmp "$dir/plug.dll" "$dir/plug.before" || fail "the plug-in changed"
  [ "$(cat "$dir/locked.wav")" = keep ] || fail "the read-only file changed"
  [ ! -e "$dir/out.wav" ] || fail "a refused run wrote out.wav"
  (cd "$dir" && wine "$root/$exe" process in.wav NUL plug.dll) >/dev/null ||
    fail "the NUL device as the output"
  (cd "$dir" && wine "$root/$exe" process --json run.json in.wav out.wav plug.dll &&
    wine "$root/$exe" process --json run.json in.wav out.wav plug.dll) >/dev/null ||
    fail "writing out.wav and run.json, then replacing them"
  cmp "$dir/out.wav" "$shared/linux/default.wav" || fail "the replaced out.wav differs from Linux's"
  grep -q '"ok": true' "$dir/run.json" || fail "run.json: $(cat "$dir/run.json")"
  # A resumed run skips what the first completed; the results log gets a line from each.
  (cd "$dir" && for run in 1 2; do
    wine "$root/$exe" process --skip-complete --jsonl log.jsonl in.wav done.wav plug.dll || exit
  done) | tr -d '\r' >"$dir/resume.txt" || fail "process --skip-complete --jsonl, twice"
  grep -q '^Skipped .*done.wav is complete' "$dir/resume.txt" || fail "the rerun made done.wav again"
  [ "$(grep -c '^{"status": "processed", ' "$dir/log.jsonl")" = 1 ] &&
    [ "$(grep -c '^{"status": "skipped", ' "$dir/log.jsonl")" = 1 ] ||
    fail "log.jsonl: $(cat "$dir/log.jsonl")"
  if compgen -G "$dir/.quarnel-*" >/dev/null || compgen -G "$work/windows/.quarnel-*" >/dev/null; then
    fail "temporary files were left: $(ls -a "$dir" "$work/windows")"
  fi
  chmod u+w "$dir/locked.wav"
  echo "input, plug-in and read-only file kept; missing folder refused; NUL written; resumed;" \
    "no temporary file left"
}

# Each host meets the other architecture's DLL as a user who took the wrong one would: exit 1
# and one line that says which architecture the DLL is built for and which host to run.
cross_architecture() {
  step "check: each host refuses the other architecture's DLL and says why (win32, win64)"
  local pair host_bits dll_bits other code want got
  declare -A names=([32]="32-bit Windows (x86)" [64]="64-bit Windows (x64)")
  declare -A folders=([32]=x86 [64]=x64)
  for pair in 64:32 32:64; do
    host_bits=${pair%:*} dll_bits=${pair#*:}
    other=build/win$dll_bits/$plugin_dir/QuarnelMaximizer.dll
    architecture "$host_bits"
    code=0
    wine "$exe" info "$other" >"$work/cross.out" 2>"$work/cross.err" || code=$?
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    want="quarnel-host: cannot load '$other': it is built for ${names[$dll_bits]} and this"
    want+=" quarnel-host for ${names[$host_bits]}: a host loads only plug-ins of its own"
    want+=" architecture; run the ${folders[$dll_bits]} quarnel-host.exe"
    got=$(tr -d '\r' <"$work/cross.err")
    [ "$code" -eq 1 ] || fail "the win$host_bits host gave $code for the win$dll_bits DLL"
    [ "$got" = "$want" ] ||
      fail "the win$host_bits host said, for the win$dll_bits DLL: '$got', not '$want'"
    [ ! -s "$work/cross.out" ] || fail "the win$host_bits host printed info of a DLL it did not load"
    echo "win$host_bits host, win$dll_bits DLL: exit 1, '${got#*: cannot load *: }'"
  done
}

for bits in "${architectures[@]}"; do
  architecture "$bits"
  check_float_code
  check_binaries
  check_thread_locals
  wine_prefix
  rm -rf "$work"
  mkdir -p "$work/windows"
  cp "$shared/input.wav" "$work/input.wav"  # the summaries name it: the same name on both sides
  wine_tests
  compare_info
  compare_process
  check_guard
  compare_editor
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
done
if [[ " ${architectures[*]} " == *" 32 "* && " ${architectures[*]} " == *" 64 "* ]]; then
  cross_architecture
fi

echo "== windows: all passed (${architectures[*]}-bit) in $((SECONDS - start)) s"
