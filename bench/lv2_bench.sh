#!/usr/bin/env bash
# The LV2 plug-in's cost: lilv's own lv2bench on ours, x42-dpl and LSP's stereo limiter in one
# run (silence, as lv2bench feeds it), then qm_lv2_bench (bench/lv2_bench.cpp): the LV2 plug-in
# against the VST 2 entry and both peers on silence, quiet, music and hot material. Installs the
# peers and lilv (Debian 12: x42-plugins, lsp-plugins-lv2, liblilv-dev, lilv-utils; only the
# benchmarks need them), builds in build/peer-bench (the dev preset with QM_BUILD_PEER_BENCH=ON)
# and runs pinned to one core (taskset).
# Usage: bench/lv2_bench.sh [CORE] [BENCHMARK FLAGS...] (default core 2)
set -euo pipefail
cd "$(dirname "$0")/.."

core=2
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  core=$1
  shift
fi

scripts/setup.sh build
source bench/install_missing.sh
install_missing x42-plugins lsp-plugins-lv2 liblilv-dev lilv-utils

build=build/peer-bench
cmake --preset dev -B "$build" -DQM_BUILD_PEER_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target qm_lv2_bench
export LV2_PATH=$PWD/$build/lv2-bundles:/usr/lib/lv2

# lv2bench: seconds for 100 s of audio in blocks of 512; the median of five runs each.
frames=$((44100 * 100))
echo "== lv2bench -b 512 -n $frames (median of 5, ns per stereo frame)"
for uri in urn:tindervale:quarnel-maximizer http://gareus.org/oss/lv2/dpl#stereo \
           http://lsp-plug.in/plugins/lv2/limiter_stereo; do
  for _ in 1 2 3 4 5; do
    taskset -c "$core" lv2bench -b 512 -n "$frames" "$uri" | awk 'END { print $1 }'
  done | sort -g | awk -v n="$frames" -v uri="$uri" 'NR == 3 { printf "%8.3f  %s\n", $1 * 1e9 / n, uri }'
done

echo "== qm_lv2_bench"
taskset -c "$core" "$build/bench/qm_lv2_bench" --benchmark_repetitions=5 \
  --benchmark_min_time=0.3 "$@"
