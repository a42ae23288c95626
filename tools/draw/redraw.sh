#!/usr/bin/env bash
# Rebuilds qm_draw_bitmaps and redraws the ten BMP files in resources/bitmaps/, writing PNG
# previews into a scratch folder (printed at the end; not to be committed).
# Usage: tools/draw/redraw.sh [PREVIEW_DIR]   (needs libstb-dev and fonts-liberation)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/resources"
preview=${1:-"$build/previews"}

if cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; then
  cmake --build "$build" --target qm_draw_bitmaps -j 8
  program="$build/tools/draw/qm_draw_bitmaps"
else
  # Another folder's build files are broken: the program needs none of them.
  echo "redraw.sh: configuring the tree failed; compiling the program on its own" >&2
  mkdir -p "$build"
  program="$build/qm_draw_bitmaps"
  c++ -std=c++17 -O2 -ffp-contract=off -I"$root" "$root"/tools/draw/*.cpp -o "$program"
fi
mkdir -p "$root/resources/bitmaps"
"$program" "$root/resources/bitmaps" "$preview"
