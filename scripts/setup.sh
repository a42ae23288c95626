#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tools and the tests need, on a machine that
# may have nothing but Debian's required base and git. Idempotent: asks apt only for what is
# missing, and waits for a dpkg lock another apt holds. Then checks its own completeness: every
# command the group's stages call must exist, and must come from a package this script installs
# (or one those pull in) or from Debian's required base, so that a tool a machine happens to
# have cannot hide a missing package.
# Usage: scripts/setup.sh [build|test|packages|windows|x11|lv2]
set -euo pipefail

what=${1:-test}
case $what in
  build | test | packages | windows | x11 | lv2) ;;
  *) echo "usage: scripts/setup.sh [build|test|packages|windows|x11|lv2]" >&2; exit 2 ;;
esac

# Each group: its packages, and the commands its stages call that Debian's required base lacks.
build_packages=(build-essential cmake ninja-build pkg-config libsndfile1-dev libebur128-dev libsoxr-dev
                libx11-dev libxtst-dev libstb-dev libgtest-dev libbenchmark-dev lv2-dev)
build_commands=(cmake ctest ninja pkg-config c++ cc)
# clang and its runtimes build the libFuzzer targets (scripts/fuzz.sh); GNU parallel runs the
# README's catalog recipe and python3 reads its results log (scripts/test-catalog.sh).
test_packages=(clang-format fonts-liberation2 clang libclang-rt-14-dev parallel python3)
test_commands=(clang-format clang clang++ parallel python3)
# packages: cpack's Debian generator, whose file and dpkg-shlibdeps work out the package's
# library dependencies (scripts/test-packages.sh), and man, which reads the installed manual page.
packages_packages=(file dpkg-dev binutils man-db)
packages_commands=(cpack file dpkg-shlibdeps dpkg-deb readelf man)
# windows: the i686 and x86-64 mingw-w64 cross-builds and their tests under Wine
# (scripts/test-windows.sh). wine32 needs the i386 architecture, wine64 runs the 64-bit DLL;
# GoogleTest's sources come with libgtest-dev. Debian has no mingw build of libebur128 and
# libsoxr, which the Windows host measures loudness and true peak with: their Debian source
# packages are fetched with apt-get source (dpkg-dev unpacks them) and cross-built below.
windows_packages=(g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix binutils-mingw-w64-i686
                  mingw-w64-i686-dev g++-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-posix
                  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine32:i386 wine64
                  xvfb xauth python3 dpkg-dev)
windows_commands=(i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ i686-w64-mingw32-gcc
                  x86_64-w64-mingw32-gcc i686-w64-mingw32-objdump x86_64-w64-mingw32-objdump
                  i686-w64-mingw32-windres x86_64-w64-mingw32-windres
                  wine wineserver wineboot xvfb-run xauth python3 dpkg-source)
# x11: the X11 editor tests under Xvfb, xdotool's drags, and real DAWs' plug-in scanners
# (scripts/test-x11.sh); libxfixes-dev lets a test read the cursor the server shows.
x11_packages=(xvfb xdotool x11-utils libxfixes-dev ardour qtractor)
x11_commands=(Xvfb xdotool xdpyinfo ardour qtractor)
# lv2: the LV2 plug-in and UI in real hosts (scripts/test-lv2.sh): lilv's lv2ls, lv2info and
# lv2apply, sord_validate, jalv.gtk3 on a JACK server (jackd2's dummy driver) under Xvfb with
# xdotool and xwininfo, and Ardour's headless engine (ardour-lua).
lv2_packages=(lilv-utils sordi jalv jackd2 xvfb xauth xdotool x11-utils ardour binutils)
lv2_commands=(lv2ls lv2info lv2apply sord_validate jalv.gtk3 jackd jack_lsp Xvfb xdotool xwininfo
              ardour7-lua readelf nm)

packages=("${build_packages[@]}")
commands=("${build_commands[@]}")
case $what in
  test) packages+=("${test_packages[@]}") commands+=("${test_commands[@]}") ;;
  packages) packages+=("${packages_packages[@]}") commands+=("${packages_commands[@]}") ;;
  windows) packages+=("${windows_packages[@]}") commands+=("${windows_commands[@]}") ;;
  x11) packages+=("${x11_packages[@]}") commands+=("${x11_commands[@]}") ;;
  lv2) packages+=("${lv2_packages[@]}") commands+=("${lv2_commands[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # Another apt may hold the locks for a while: wait for it rather than fail.
  apt=($sudo apt-get -o DPkg::Lock::Timeout=600 -q)
  if [ "$what" = windows ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  echo "Installing: ${missing[*]}"
  # update takes the lists' lock, which the timeout does not cover on every apt: retry it.
  for attempt in $(seq 60); do
    "${apt[@]}" -qq update && break
    [ "$attempt" -lt 60 ] || { echo "setup.sh: apt-get update kept failing" >&2; exit 1; }
    echo "setup.sh: apt-get update failed (another apt?); trying again in 10 s" >&2
    sleep 10
  done
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- the Windows host's libraries, from Debian's sources ------------------------------------

# build/windows-deps/<triple>/{include,lib}: libebur128 and libsoxr as static libraries for
# each mingw-w64 target, built from the Debian source packages of this release. apt-get source
# runs on a private list of the machine's own Debian sources turned into deb-src entries, so
# the system's apt configuration stays as it is; apt checks the sources against the signed
# indices. The sources stay in that build folder, never in the tree.
windows_libraries() {
  local root dir apt_options triple flags lib source
  root=$(cd "$(dirname "$0")/.." && pwd)
  dir=$root/build/windows-deps
  local stamp=$dir/built-1
  [ -f "$stamp" ] && return 0
  mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources" "$dir/src" \
    "$dir/build"
  # The deb entries of the machine's enabled sources, as deb-src.
  rm -f "$dir/apt/sources/"*
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$dir/apt/sources/$(basename "$file")"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -nE 's/^deb([[:space:]])/deb-src\1/p' "$file" >"$dir/apt/sources/$(basename "$file").list"
  done
  apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$dir/apt/sources"
               -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache" -q)
  # As root, apt would hand the download to its _apt user, who cannot write a build folder.
  [ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)
  echo "setup.sh: fetching the Debian sources of libebur128 and libsoxr into $dir/src"
  apt-get "${apt_options[@]}" -qq update
  (cd "$dir/src" && rm -rf ./* && apt-get "${apt_options[@]}" source libebur128 libsoxr >/dev/null)
  for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
    # The same float code as the host's own: SSE2, no contraction.
    flags="-O2 -ffp-contract=off"
    [ "$triple" = i686-w64-mingw32 ] && flags="$flags -msse2 -mfpmath=sse -mstackrealign"
    for lib in libebur128 libsoxr; do
      source=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name "$lib-*" | head -n1)
      [ -n "$source" ] || { echo "setup.sh: apt-get source gave no $lib" >&2; exit 1; }
      echo "setup.sh: cross-building $(basename "$source") for $triple"
      rm -rf "$dir/build/$lib-$triple"
      cmake -S "$source" -B "$dir/build/$lib-$triple" -G Ninja \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$triple-gcc-win32" \
        -DCMAKE_CXX_COMPILER="$triple-g++-win32" -DCMAKE_RC_COMPILER="$triple-windres" \
        -DCMAKE_FIND_ROOT_PATH="/usr/$triple" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$dir/$triple" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DENABLE_INTERNAL_QUEUE_H=ON \
        -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF \
        -DWITH_VR32=OFF >"$dir/build/$lib-$triple.log" 2>&1 &&
        cmake --build "$dir/build/$lib-$triple" --target install >>"$dir/build/$lib-$triple.log" 2>&1 ||
        { cat "$dir/build/$lib-$triple.log" >&2; echo "setup.sh: $lib did not build for $triple" >&2; exit 1; }
    done
  done
  touch "$stamp"
}
if [ "$what" = windows ]; then
  windows_libraries
fi

# ---- completeness --------------------------------------------------------------------------

# Packages that may provide a command: the group's, everything they pull in, Debian's base.
allowed=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
            --no-breaks --no-replaces --no-enhances "${packages[@]}" 2>/dev/null |
          grep -v '^ ' | sed 's/:.*//' | sort -u)
owner_of() {  # the package that installed a file, tried by its resolved name and as given
  local path owner
  for path in "$(readlink -f "$1")" "$1"; do
    # A diverted file (GNU parallel diverts moreutils' parallel) is listed after its diversions.
    owner=$(dpkg-query -S "$path" 2>/dev/null | grep -v '^diversion by ' | head -n1 |
            sed 's/[:,].*//')
    [ -z "$owner" ] || { echo "$owner"; return 0; }
  done
  return 1
}
incomplete=()
for command in "${commands[@]}"; do
  # Any of the command's places on PATH will do: a fresh machine has the packaged one.
  mapfile -t paths < <(type -ap "$command")
  if [ ${#paths[@]} -eq 0 ]; then
    incomplete+=("$command: missing after the set-up")
    continue
  fi
  found=""
  for path in "${paths[@]}"; do
    owner=$(owner_of "$path" || true)
    if [ -n "$owner" ] && { grep -qx "$owner" <<<"$allowed" ||
       [ "$(dpkg-query -W -f='${Priority}' "$owner" 2>/dev/null)" = required ]; }; then
      found=$owner
      break
    fi
  done
  if [ -z "$found" ] && [ -n "$owner" ]; then
    incomplete+=("$command: from the package $owner, which this set-up does not install")
  elif [ -z "$found" ]; then
    incomplete+=("$command: ${paths[0]} belongs to no package")
  fi
done
if [ ${#incomplete[@]} -gt 0 ]; then
  echo "setup.sh: the $what stages call commands this set-up does not provide:" >&2
  printf '  %s\n' "${incomplete[@]}" >&2
  exit 1
fi
