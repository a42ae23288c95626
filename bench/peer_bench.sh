#!/usr/bin/env bash
# Quarnel Maximizer through its VST 2 entry side by side with x42-dpl through lilv (see
# bench/peer_bench.cpp). Installs the peer and lilv (Debian 12: x42-plugins, liblilv-dev; only
# this benchmark needs them), builds qm_peer_bench in build/peer-bench (the dev preset with
# QM_BUILD_PEER_BENCH=ON) and runs it pinned to one core (taskset), five repetitions, with the
# medians in the summary.
# Usage: bench/peer_bench.sh [CORE] [BENCHMARK FLAGS...] (default core 2)
set -euo pipefail
cd "$(dirname "$0")/.."

core=2
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  core=$1
  shift
fi

scripts/setup.sh build
source bench/install_missing.sh
install_missing x42-plugins liblilv-dev

build=build/peer-bench
cmake --preset dev -B "$build" -DQM_BUILD_PEER_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target qm_peer_bench
taskset -c "$core" "$build/bench/qm_peer_bench" --benchmark_repetitions=5 \
  --benchmark_min_time=0.3 "$@"
