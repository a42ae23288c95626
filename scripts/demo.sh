#!/usr/bin/env bash
# The main job: builds the plug-in and the host, runs the built-in demo signal through the
# plug-in as a host loads it, and writes the audio and a picture of the editor to out/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
cmake --preset dev -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build/dev -j "$(nproc)"

mkdir -p out
build/dev/tools/quarnel-host demo out/demo-output.wav build/dev/plugin/QuarnelMaximizer.so
if [ -x build/dev/tools/quarnel-picture ]; then
  build/dev/tools/quarnel-picture default out/editor.png
  echo "Editor picture: out/editor.png"
fi
