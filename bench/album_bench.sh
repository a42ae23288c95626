#!/usr/bin/env bash
# The album batch's scaling: twelve files of different lengths at once (--jobs 12) against the
# longest of them alone, through Quarnel Maximizer with the full summary (loudness and true
# peak). The goal: the album takes at most 1.5 times the longest file alone, on a machine with
# 12 idle cores. Prints both times and the ratio; exits 1 above the goal.
# Usage: bench/album_bench.sh [BUILD_DIR] (default build/dev; needs its quarnel-host and plug-in)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
host=$build/tools/quarnel-host
plugin=$build/plugin/QuarnelMaximizer.so
[ -x "$host" ] && [ -f "$plugin" ] || { echo "build $build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Twelve stereo float files, 20 to 42 seconds: a chord with a beat, driven over full scale.
python3 - "$work" <<'PY'
import array, math, struct, sys
rate = 44100
for k in range(12):
    seconds = 20 + 2 * k
    n = seconds * rate
    samples = array.array("f", bytes(8 * n))
    for i in range(n):
        t = i / rate
        beat = math.exp(-((t * 2.0) % 0.5) * 8.0)
        l = 0.6 * math.sin(2 * math.pi * 110 * t) + 0.9 * beat * math.sin(2 * math.pi * 55 * t)
        r = 0.6 * math.sin(2 * math.pi * 164.8 * t) + 0.9 * beat * math.sin(2 * math.pi * 55 * t)
        samples[2 * i] = 1.4 * l
        samples[2 * i + 1] = 1.4 * r
    data = samples.tobytes()
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    head += b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, rate, rate * 8, 8, 32)
    head += b"data" + struct.pack("<I", len(data))
    with open(f"{sys.argv[1]}/track{k:02d}.wav", "wb") as f:
        f.write(head + data)
PY

seconds() { python3 -c 'import time; print(time.monotonic())'; }
settings=(--param Threshold=-6dB --param MaxOutput=-0.3dB --metering --plugin "$plugin")

start=$(seconds)
"$host" process "${settings[@]}" "$work/track11.wav" "$work/alone.wav" >/dev/null
alone=$(python3 -c "import time; print(time.monotonic() - $start)")

start=$(seconds)
"$host" process "${settings[@]}" --jobs 12 --out-dir "$work/album" "$work"/track*.wav >/dev/null
album=$(python3 -c "import time; print(time.monotonic() - $start)")

python3 - "$alone" "$album" <<'PY'
import sys
alone, album = float(sys.argv[1]), float(sys.argv[2])
ratio = album / alone
print(f"longest file alone {alone:.2f} s, twelve files at once {album:.2f} s: "
      f"{ratio:.2f} x (goal: at most 1.5 x)")
sys.exit(0 if ratio <= 1.5 else 1)
PY
