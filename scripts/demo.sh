#!/usr/bin/env bash
# The main job: builds the plug-in and the host, runs the built-in demo signal through the
# plug-in as a host loads it, and writes the audio and a picture of the editor to out/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
cmake --preset dev >/dev/null
cmake --build build/dev -j "$(nproc)" --target QuarnelMaximizer quarnel-host quarnel-picture

mkdir -p out
build/dev/tools/quarnel-host demo out/demo-output.wav build/dev/plugin/QuarnelMaximizer.so
build/dev/tools/quarnel-picture default out/editor.png
