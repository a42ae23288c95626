#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tools and the tests need. Idempotent: asks apt
# only for what is missing. Usage: scripts/setup.sh [build|test|windows|x11|lv2]
set -euo pipefail

what=${1:-test}
case $what in
  build | test | windows | x11 | lv2) ;;
  *) echo "usage: scripts/setup.sh [build|test|windows|x11|lv2]" >&2; exit 2 ;;
esac

build_packages=(build-essential cmake ninja-build pkg-config libsndfile1-dev libebur128-dev libx11-dev
                libxtst-dev libstb-dev libgtest-dev libbenchmark-dev lv2-dev)
# clang and its runtimes build the libFuzzer targets (scripts/fuzz.sh).
test_packages=(clang-format fonts-liberation2 clang libclang-rt-14-dev)
# windows: the i686 and x86-64 mingw-w64 cross-builds and their tests under Wine
# (scripts/test-windows.sh). wine32 needs the i386 architecture, wine64 runs the 64-bit DLL;
# GoogleTest's sources come with libgtest-dev.
windows_packages=(g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix binutils-mingw-w64-i686
                  mingw-w64-i686-dev g++-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-posix
                  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine32:i386 wine64
                  xvfb xauth python3)
# x11: the X11 editor tests under Xvfb, xdotool's drags, and real DAWs' plug-in scanners
# (scripts/test-x11.sh); libxfixes-dev lets a test read the cursor the server shows.
x11_packages=(xvfb xdotool x11-utils libxfixes-dev ardour qtractor)

# lv2: the LV2 plug-in and UI in real hosts (scripts/test-lv2.sh): lilv's lv2ls, lv2info and
# lv2apply, sord_validate, jalv.gtk3 on a JACK server (jackd2's dummy driver) under Xvfb with
# xdotool and xwininfo, and Ardour's headless engine (ardour-lua).
lv2_packages=(lilv-utils sordi jalv jackd2 xvfb xauth xdotool x11-utils ardour)

packages=("${build_packages[@]}")
[ "$what" = test ] && packages+=("${test_packages[@]}")
[ "$what" = windows ] && packages+=("${windows_packages[@]}")
[ "$what" = x11 ] && packages+=("${x11_packages[@]}")
[ "$what" = lv2 ] && packages+=("${lv2_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ "$what" = windows ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
