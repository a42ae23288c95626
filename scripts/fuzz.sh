#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang with coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the committed regression inputs in fuzz/regressions/,
# then fuzzes every target for SECONDS (default 60), all at once, each from its seed corpus
# (fuzz/corpus/<target>) and what earlier runs on this machine found (build/fuzz/corpus/).
# Each target's log keeps only its last 32 MiB (a failure's report is at its end), so a long
# run cannot fill the disk.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   targets: effect bitmap audio_input
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(effect bitmap audio_input)
case $seconds in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target qm_fuzz -j "${QM_FUZZ_BUILD_JOBS:-$(nproc)}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
log_bytes=$((32 << 20))

for target in "${targets[@]}"; do
  binary=build/fuzz/fuzz/qm_fuzz_$target
  [ -x "$binary" ] || { echo "fuzz.sh: no fuzz target '$target'" >&2; exit 2; }
  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    echo "== fuzz: replaying fuzz/regressions/$target"
    "$binary" -runs=0 fuzz/regressions/"$target"/* 2>&1 | tail -c "$log_bytes" >"build/fuzz/replay-$target.log" || {
      echo "fuzz.sh: a regression input of $target fails again:" >&2
      tail -n 40 "build/fuzz/replay-$target.log" >&2
      status=1
    }
  fi
done
[ $status -eq 0 ] || exit $status

pids=()
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/artifacts/$target"
  echo "== fuzz: $target for $seconds s"
  # The subshell's status is the fuzzer's (pipefail); tail holds the log's end until then.
  (
    set -o pipefail
    build/fuzz/fuzz/qm_fuzz_"$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target/" \
      "build/fuzz/corpus/$target" "fuzz/corpus/$target" 2>&1 | tail -c "$log_bytes" >"build/fuzz/$target.log"
  ) &
  pids+=($!)
done

for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$target.log" | grep -o '[0-9]*$' || true)
    echo "fuzz: $target: no failure in ${runs:-?} inputs"
  else
    echo "fuzz.sh: $target failed; the input is in build/fuzz/artifacts/$target/. Once the fault" \
         "is fixed, commit that input as fuzz/regressions/$target/<name>:" >&2
    tail -n 60 "build/fuzz/$target.log" >&2
    status=1
  fi
done
exit $status
