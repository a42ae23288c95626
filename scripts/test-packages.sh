#!/usr/bin/env bash
# The install rules and the packages: `cmake --install` into scratch prefixes, the Debian
# package and the Windows zips holding exactly their files (and read-mes that list exactly
# those), the installed and packaged host finding the plug-in installed with it, the packaged
# plug-in working as the built one does, and the .deb unpacked into a scratch root (dpkg -x)
# where Ardour finds the plug-in through its VST search path: Ardour's scanner indexes it, and
# Ardour's own plug-in manager (run headless by ardour-lua) lists it from the folder
# LXVST_PATH names, and not from a folder without it; the unpacked LV2 bundle is listed by lilv
# and by Ardour from the folder LV2_PATH names, and processes as the built one does.
# Installs what it needs first (scripts/setup.sh packages for cpack's tools, x11 for Ardour,
# lv2 for lilv's tools, windows for the cross builds and Wine).
# Presets: linux-reference (the .deb), win32 and win64 (the zips: the win32 tree's holds the
# 32-bit build alone, the win64 tree's both).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh packages
scripts/setup.sh x11
scripts/setup.sh lv2
scripts/setup.sh windows
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

linux=build/linux-reference
plugin_dir=plugin  # where the plug-in sits in a build tree
host_dir=tools     # where quarnel-host sits in a build tree
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-packages.XXXXXX")
# Only the server of a Wine prefix of ours: before one is chosen, wineserver would stop another.
our_prefix=""
trap '[ -z "$our_prefix" ] || WINEPREFIX=$our_prefix wineserver -k >/dev/null 2>&1 || true
      rm -rf "$work"' EXIT

step() { echo "== packages: $*"; }
fail() {
  echo "FAIL (packages): $*" >&2
  exit 1
}

# same_list NAME EXPECTED ACTUAL: two sorted lists of files, shown side by side when they differ.
same_list() {
  diff -u <(sort <<<"$2") <(sort <<<"$3") || fail "$1: the files differ from the expected ones"
  echo "$1: $(wc -l <<<"$2") files, as expected"
}
# Regular files under a folder, relative to it.
files_under() { (cd "$1" && find . -type f -printf '%P\n'); }

step "build: linux-reference, win32, win64 presets"
for preset in linux-reference win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
done
so=$linux/$plugin_dir/QuarnelMaximizer.so
host=$linux/$host_dir/quarnel-host

# ---- cmake --install ------------------------------------------------------------------------

step "cmake --install"
cmake --install "$linux" --prefix "$work/prefix" >/dev/null
lv2_files="lib/lv2/quarnel-maximizer.lv2/manifest.ttl
lib/lv2/quarnel-maximizer.lv2/presets.ttl
lib/lv2/quarnel-maximizer.lv2/quarnel-maximizer-ui.so
lib/lv2/quarnel-maximizer.lv2/quarnel-maximizer.so
lib/lv2/quarnel-maximizer.lv2/quarnel-maximizer.ttl"
same_list "install" "bin/quarnel-host
bin/quarnel-picture
$lv2_files
lib/vst/QuarnelMaximizer.so
share/doc/quarnel-maximizer/OFL.txt
share/doc/quarnel-maximizer/copyright
share/man/man1/quarnel-host.1" "$(files_under "$work/prefix")"
cmp "$so" "$work/prefix/lib/vst/QuarnelMaximizer.so" || fail "the installed plug-in differs"
# The manual page names the installed version and reads as one.
grep -q "quarnel-host $("$host" --version | cut -d' ' -f2)" "$work/prefix/share/man/man1/quarnel-host.1" ||
  fail "the installed manual page does not name the host's version"
man -l "$work/prefix/share/man/man1/quarnel-host.1" 2>/dev/null | grep -q -- "--target-loudness" ||
  fail "the installed manual page does not read as one (man -l)"
# The installed host finds the installed plug-in without being told where it is.
"$work/prefix/bin/quarnel-host" info >"$work/info-installed.txt" ||
  fail "the installed host, run without a plug-in, did not find the installed one"
[ "$(head -n1 "$work/info-installed.txt")" = "Plug-in         $work/prefix/lib/vst/QuarnelMaximizer.so" ] ||
  fail "the installed host found $(head -n1 "$work/info-installed.txt")"
# The plug-in alone, as a user without root installs it into a folder of their own.
cmake --install "$linux" --prefix "$work/home" --component plugin >/dev/null
same_list "install --component plugin" "lib/vst/QuarnelMaximizer.so" "$(files_under "$work/home")"
# The LV2 bundle alone.
cmake --install "$linux" --prefix "$work/lv2-home" --component lv2 >/dev/null
same_list "install --component lv2" "$lv2_files" "$(files_under "$work/lv2-home")"

# ---- the Debian package ---------------------------------------------------------------------

step "Debian package"
rm -rf "$linux/packages"
(cd "$linux" && cpack -G DEB) >"$work/cpack-deb.log" 2>&1 || { cat "$work/cpack-deb.log" >&2; fail "cpack DEB"; }
# cpack goes on without a tool it lacks (file, dpkg-shlibdeps) and drops what the tool gives.
if grep -q 'not available' "$work/cpack-deb.log"; then
  cat "$work/cpack-deb.log" >&2
  fail "cpack DEB lacked a tool (see above): scripts/setup.sh packages must install it"
fi
debs=("$linux"/packages/quarnel-maximizer_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not exactly one .deb in $linux/packages"
deb=${debs[0]}
same_list "$(basename "$deb")" "./usr/bin/quarnel-host
./usr/bin/quarnel-picture
$(sed 's|^|./usr/|' <<<"$lv2_files")
./usr/lib/vst/QuarnelMaximizer.so
./usr/share/doc/quarnel-maximizer/OFL.txt
./usr/share/doc/quarnel-maximizer/copyright
./usr/share/man/man1/quarnel-host.1" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')"
[ "$(dpkg-deb -f "$deb" Package)" = quarnel-maximizer ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsndfile1 libebur128-1 libx11-6; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
echo "Depends: $depends"

root_dir=$work/root
dpkg -x "$deb" "$root_dir"
packaged=$root_dir/usr/lib/vst/QuarnelMaximizer.so
readelf -S "$packaged" | grep -q '\.debug_' && fail "the packaged plug-in is not stripped"
# The packaged host and plug-in answer and process as the built ones do, the host finding the
# plug-in in /usr/lib/vst beside its /usr/bin unasked.
"$host" info "$so" | tail -n +2 >"$work/info-built.txt"
"$root_dir/usr/bin/quarnel-host" info >"$work/info-packaged.txt" ||
  fail "the packaged host, run without a plug-in, did not find the packaged one"
[ "$(head -n1 "$work/info-packaged.txt")" = "Plug-in         $packaged" ] ||
  fail "the packaged host found $(head -n1 "$work/info-packaged.txt")"
diff -u "$work/info-built.txt" <(tail -n +2 "$work/info-packaged.txt") ||
  fail "info of the packaged plug-in"
mkdir -p "$work/built" "$work/packaged"
(cd "$work/built" && "$root/$host" demo out.wav "$root/$so" >/dev/null)
(cd "$work/packaged" && "$root_dir/usr/bin/quarnel-host" demo out.wav >/dev/null)
cmp "$work/built/out.wav" "$work/packaged/out.wav" || fail "the packaged plug-in's output differs"
echo "the packaged host finds the packaged plug-in: the same info and output bits as the built ones"

# The unpacked LV2 bundle: lilv finds it where LV2_PATH points, and it processes as the built
# bundle does (lv2apply), stripped libraries and all.
packaged_lv2=$root_dir/usr/lib/lv2
[ "$(LV2_PATH=$packaged_lv2 lv2ls)" = urn:tindervale:quarnel-maximizer ] ||
  fail "lv2ls does not list the packaged LV2 plug-in"
for bundles in "$packaged_lv2" "$root/$linux/lv2-bundles"; do
  LV2_PATH=$bundles lv2apply -i "$work/built/demo-input.wav" -o "$work/lv2-$(basename "$bundles").wav" \
    -c threshold -6 urn:tindervale:quarnel-maximizer >/dev/null 2>&1 || fail "lv2apply in $bundles"
done
# The samples only: the files' headers carry the time they were written.
python3 - "$work/lv2-lv2.wav" "$work/lv2-lv2-bundles.wav" <<'PY' ||
import struct, sys
def data(path):
    d = open(path, "rb").read()
    i = 12
    while i + 8 <= len(d):
        size = struct.unpack("<I", d[i + 4:i + 8])[0]
        if d[i:i + 4] == b"data":
            return d[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)
    sys.exit(f"{path}: no data chunk")
sys.exit(0 if data(sys.argv[1]) == data(sys.argv[2]) else 1)
PY
  fail "the packaged LV2 plug-in's output differs from the built one's"
readelf -S "$packaged_lv2/quarnel-maximizer.lv2/quarnel-maximizer.so" | grep -q '\.debug_' &&
  fail "the packaged LV2 plug-in is not stripped"
echo "lilv lists the packaged LV2 plug-in, which processes as the built one does"

# ---- Ardour finds the unpacked plug-in through its search path -------------------------------

step "Ardour's VST scanner and plug-in manager on the unpacked package"
ardour_scanner=$(dpkg -L ardour | grep -E '/ardour[0-9]*-vst-scanner$' | head -n1)
ardour_lua=$(dpkg -L ardour | grep -E '/bin/ardour[0-9]*-lua$' | head -n1)
[ -n "$ardour_scanner" ] && [ -n "$ardour_lua" ] || fail "Ardour's scanner or ardour-lua is missing"
ardour_home=$work/ardour-home
mkdir -p "$ardour_home" "$work/empty"
# Ardour trusts its index of a module only when the index is newer than the module, to the
# second; a module unpacked a moment ago would be passed over as not yet scanned.
touch -d '1 minute ago' "$packaged"
HOME=$ardour_home LD_LIBRARY_PATH=$(dirname "$ardour_scanner") \
  timeout 60 "$ardour_scanner" -f "$packaged" >"$work/scanner.log" 2>&1 ||
  { cat "$work/scanner.log" >&2; fail "Ardour's scanner could not load the packaged plug-in"; }
cat >"$work/list.lua" <<'LUA'
io.stdout:setvbuf("no")
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LXVST then
    print("LXVST|" .. p.name .. "|" .. p.creator .. "|" .. p.path .. "|" .. p.unique_id)
  end
end
LUA
ardour_lists() {  # ardour_lists SEARCH_PATH: the Linux VST plug-ins Ardour lists with it
  HOME=$ardour_home LXVST_PATH=$1 timeout 120 "$ardour_lua" "$work/list.lua" 2>/dev/null |
    grep '^LXVST|' || true
}
found=$(ardour_lists "$work/empty:$root_dir/usr/lib/vst")
[ "$found" = "LXVST|Quarnel Maximizer|Tindervale|$packaged|1366963307" ] ||
  fail "Ardour did not list the plug-in in $root_dir/usr/lib/vst (listed: '$found')"
[ -z "$(ardour_lists "$work/empty")" ] ||
  fail "Ardour listed a plug-in from a search path without it"
echo "Ardour lists Quarnel Maximizer from LXVST_PATH=.../usr/lib/vst, and nothing without it"

cat >"$work/list-lv2.lua" <<'LUA'
io.stdout:setvbuf("no")
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LV2 and p.unique_id == "urn:tindervale:quarnel-maximizer" then
    print("LV2|" .. p.name .. "|" .. p.creator .. "|" .. p.unique_id)
  end
end
LUA
ardour_lists_lv2() {  # ardour_lists_lv2 LV2_PATH: our LV2 plug-in, if Ardour lists it
  HOME=$ardour_home LV2_PATH=$1 timeout 120 "$ardour_lua" "$work/list-lv2.lua" 2>/dev/null |
    grep '^LV2|' || true
}
found=$(ardour_lists_lv2 "$work/empty:$packaged_lv2")
[ "$found" = "LV2|Quarnel Maximizer|Tindervale|urn:tindervale:quarnel-maximizer" ] ||
  fail "Ardour did not list the LV2 plug-in in $packaged_lv2 (listed: '$found')"
[ -z "$(ardour_lists_lv2 "$work/empty")" ] ||
  fail "Ardour listed the LV2 plug-in from a search path without it"
echo "Ardour lists the LV2 plug-in from LV2_PATH=.../usr/lib/lv2, and not without it"

# ---- the Windows zip ------------------------------------------------------------------------

# check_zip TREE FOLDER...: the zip cpack makes in TREE holds the DLL and the host of each
# architecture's FOLDER (x86: build/win32, x64: build/win64) exactly as built, the read-me and
# the font's licence, and nothing else; its read-me names exactly the files it holds.
check_zip() {
  local tree=$1 zips
  shift
  rm -rf "$tree/packages"
  (cd "$tree" && cpack -G ZIP) >"$work/cpack-zip.log" 2>&1 ||
    { cat "$work/cpack-zip.log" >&2; fail "cpack ZIP in $tree"; }
  zips=("$tree"/packages/quarnel-maximizer-*-windows.zip)
  [ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "not exactly one zip in $tree/packages"
  zip=${zips[0]}
  python3 - "$zip" "$plugin_dir" "$host_dir" "$@" <<'PY' || fail "the Windows zip of $tree"
import re, sys, zipfile
path, plugin_dir, host_dir, *folders = sys.argv[1:]
trees = {"x86": "build/win32", "x64": "build/win64"}
top = path.rsplit("/", 1)[-1][:-len(".zip")]
z = zipfile.ZipFile(path)
names = sorted(n[len(top) + 1:] for n in z.namelist() if not n.endswith("/"))
want = sorted(["README.txt", "OFL.txt"] + [f"{folder}/{name}" for folder in folders
                                           for name in ("QuarnelMaximizer.dll", "quarnel-host.exe")])
if names != want:
    sys.exit(f"{path} holds {names}, expected {want}")
# Each binary exactly as its build made it: the 32-bit DLL travels unchanged.
for folder in folders:
    for name, built in (("QuarnelMaximizer.dll", f"{trees[folder]}/{plugin_dir}/QuarnelMaximizer.dll"),
                        ("quarnel-host.exe", f"{trees[folder]}/{host_dir}/quarnel-host.exe")):
        if z.read(f"{top}/{folder}/{name}") != open(built, "rb").read():
            sys.exit(f"{folder}/{name} in the zip differs from {built}")
# The read-me's table of files is what the zip holds, and it names no file of another folder.
readme = z.read(f"{top}/README.txt").decode()
table = sorted(m.replace("\\", "/") for m in re.findall(r"^  (\S+\.(?:dll|exe|txt))  ", readme, re.M))
if table != sorted(n for n in names if n != "README.txt"):
    sys.exit(f"the read-me of {path} lists {table}, the zip holds {names}")
named = sorted(set(re.findall(r"\b(x86|x64)\\", readme)))
if named != sorted(folders):
    sys.exit(f"the read-me of {path} names the folders {named}, the zip holds {folders}")
print(f"{path}: {len(names)} files, as expected, binaries as built, all in its read-me's table")
PY
}

step "Windows zip of the 32-bit build alone"
check_zip build/win32 x86
step "Windows zip of both builds"
check_zip build/win64 x64 x86
zips=("$zip")
# Unpacked, each host finds the DLL beside it, as the read-me tells (the prefixes are
# test-windows.sh's, made here when missing).
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "${zips[0]}" "$work/zip"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for arch in x86:32 x64:64; do
  folder=${arch%:*} bits=${arch#*:}
  export WINEPREFIX=$root/build/win$bits/wineprefix WINEARCH=win$bits
  our_prefix=$WINEPREFIX
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    env -u DISPLAY wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  unpacked=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d)/$folder
  (cd "$unpacked" && wine ./quarnel-host.exe info) | tr -d '\r' | tail -n +2 >"$work/info-$folder.txt"
  wineserver -k >/dev/null 2>&1 || true
  diff -u "$work/info-built.txt" "$work/info-$folder.txt" ||
    fail "the zip's $folder host, run without a plug-in, does not show its DLL as the Linux one"
  echo "zip $folder: quarnel-host.exe finds QuarnelMaximizer.dll beside it"
done

echo "== packages: all passed"
