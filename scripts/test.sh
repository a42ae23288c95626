#!/usr/bin/env bash
# Runs every test: formatting, the normal build's tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer (with LeakSanitizer), the thread tests and the album (the host's
# threaded path) under ThreadSanitizer, a minute of each libFuzzer target, the X11 editor and
# real hosts' plug-in scanners under Xvfb, the LV2 plug-in and UI in real LV2 hosts, the
# catalog recipe with GNU parallel, the 32-bit and 64-bit Windows builds under Wine, and the
# install rules and packages. Installs what it needs first (Debian 12).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
jobs=$(nproc)

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== the stack of folders"
scripts/check-stack.sh

run_preset() {
  local preset=$1; shift
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  echo "== tests: $preset"
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" "$@"
}

run_preset dev
run_preset asan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_preset tsan -L threads

echo "== fuzzing: a minute of each target, side by side"
scripts/fuzz.sh 60

echo "== X11: real windows under Xvfb, xdotool, real hosts' plug-in scanners"
scripts/test-x11.sh build/dev

echo "== LV2: lilv, sord_validate, lv2apply, jalv.gtk3 under Xvfb, Ardour's engine"
scripts/test-lv2.sh build/dev

echo "== catalog: the README's recipe with GNU parallel, a rerun after a failure"
scripts/test-catalog.sh build/dev

echo "== benchmark smoke run"
build/dev/bench/qm_bench --benchmark_min_time=0.01 >/dev/null
build/dev/bench/qm_instances_bench --benchmark_min_time=0.01 >/dev/null

echo "== Windows builds under Wine"
scripts/test-windows.sh

echo "== install rules and packages"
scripts/test-packages.sh

echo "All test stages passed."
