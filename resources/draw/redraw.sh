#!/usr/bin/env bash
# Rebuilds qm_draw_bitmaps and redraws the ten BMP files in resources/bitmaps/, writing PNG
# previews into a scratch folder (printed at the end; not to be committed).
# Usage: resources/draw/redraw.sh [PREVIEW_DIR]   (needs libstb-dev and fonts-liberation)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/resources"
preview=${1:-"$build/previews"}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qm_draw_bitmaps -j 8
mkdir -p "$root/resources/bitmaps" "$preview"
"$build/resources/draw/qm_draw_bitmaps" "$root/resources/bitmaps" "$preview"
