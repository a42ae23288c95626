#!/usr/bin/env bash
# The README's catalog recipe, run as written with GNU parallel on this machine: a small
# catalog in two folders (WAV of two depths and FLAC, made by the host from its demo) through
# `parallel -j4 ... quarnel-host process --skip-complete --jsonl results.jsonl {} out/{}`, with
# one input that fails. Checks every output (it decodes whole, as long as its input) and the
# results log (one valid JSON line a file). Then the rerun after the failure, with one output
# deleted, one truncated and one overwritten in place: exactly those and the failed file are
# made again, every other one is skipped and untouched, and the outputs come out as the first
# run's bytes.
# Usage: scripts/test-catalog.sh [BUILD]   (default build/dev; needs its quarnel-host and plug-in)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/dev}
host=$root/$build/tools/quarnel-host
plugin=$root/$build/plugin/QuarnelMaximizer.so
work=$root/$build/catalog-test

fail() {
  echo "FAIL (catalog): $*" >&2
  exit 1
}
[ -x "$host" ] && [ -f "$plugin" ] || fail "build $build first: $host and $plugin are needed"

rm -rf "$work"
mkdir -p "$work/catalog/disc1" "$work/catalog/disc2"
cd "$work"

# The catalog: the demo's input, through the plug-in at other thresholds, in other formats.
"$host" demo --plugin "$plugin" demo.wav >/dev/null
files=()
for i in 1 2 3 4 5 6 7 8 9 10; do
  case $((i % 3)) in
    0) name=disc1/track$i.wav bits=16 ;;
    1) name=disc1/track$i.wav bits=24 ;;
    2) name=disc2/track$i.flac bits=24 ;;
  esac
  "$host" process --plugin "$plugin" --param Threshold=-$i --bits $bits demo-input.wav \
    "catalog/$name" >/dev/null
  files+=("catalog/$name")
done
printf 'not audio' >catalog/disc2/broken.wav
count=$((${#files[@]} + 1))

# The recipe, as the README gives it (the plug-in named, since it is not installed here).
recipe() {
  find catalog -type f | sort |
    parallel --will-cite -j4 "mkdir -p out/{//} && '$host' process --skip-complete" \
      "--jsonl results.jsonl --plugin '$plugin' {} out/{}"
}

# Every output decodes whole and is as long as its input.
check_outputs() {
  local listed=()
  for file in "${files[@]}"; do listed+=("$file" "out/$file"); done
  "$host" analyze --json - "${listed[@]}" >analyze.json || fail "analyze could not read the outputs"
  python3 - analyze.json <<'EOF' || fail "the outputs are not whole: $(cat analyze.json)"
import json, sys
files = json.load(open(sys.argv[1]))["files"]
for source, output in zip(files[::2], files[1::2]):
    assert output["ok"] and not output["inputEndedEarly"], output
    assert output["frames"] == source["frames"] > 0, (source, output)
EOF
}

# The results log: every line valid JSON; the statuses of the lines after the first `skip`.
statuses() {
  python3 - results.jsonl "$1" <<'EOF' || fail "results.jsonl: $(cat results.jsonl)"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "the log does not end with a whole line"
for line in lines[int(sys.argv[2]):-1]:
    entry = json.loads(line)
    print(entry["status"], entry["input"])
EOF
}

echo "== catalog: $count files through parallel -j4, one of them broken"
code=0
recipe >first.txt 2>first.err || code=$?
[ "$code" -eq 1 ] || fail "parallel gave $code, not 1 (one failed job): $(cat first.err)"
check_outputs
statuses 0 | sort >first.status
[ "$(wc -l <first.status)" -eq "$count" ] || fail "$(wc -l <first.status) lines in results.jsonl for $count files"
[ "$(grep -c '^processed ' first.status)" -eq "${#files[@]}" ] &&
  grep -qx 'failed catalog/disc2/broken.wav' first.status || fail "first run: $(cat first.status)"
sha256sum $(printf 'out/%s ' "${files[@]}") >first.sums

echo "== catalog: the rerun after the failure, with outputs deleted, truncated and overwritten"
"$host" process --plugin "$plugin" demo-input.wav catalog/disc2/broken.wav >/dev/null
rm "out/${files[0]}"
truncate -s 20000 "out/${files[4]}"
printf 'XXXXXXXX' | dd of="out/${files[7]}" bs=1 seek=5000 conv=notrunc status=none
touch -d '1 minute ago' "out/${files[7]}"
kept=()
for i in 1 2 3 5 6 8 9; do kept+=("out/${files[$i]}"); done
sha256sum "${kept[@]}" >kept.sums
stat -c '%n %Y %i' "${kept[@]}" >kept.stat
recipe >second.txt 2>second.err || fail "the rerun failed: $(cat second.err)"
check_outputs
statuses "$count" | sort >second.status
cat >second.want <<EOF
processed catalog/disc2/broken.wav
processed ${files[0]}
processed ${files[4]}
processed ${files[7]}
EOF
for i in 1 2 3 5 6 8 9; do echo "skipped ${files[$i]}"; done >>second.want
sort -o second.want second.want
diff second.want second.status || fail "the rerun made or skipped other files than these"
sha256sum -c --quiet kept.sums || fail "a skipped output changed"
stat -c '%n %Y %i' "${kept[@]}" | cmp -s - kept.stat || fail "a skipped output was written again"
sha256sum -c --quiet first.sums || fail "the outputs made again differ from the first run's"
if find out -name '.quarnel-*' | grep -q .; then fail "temporary files were left"; fi

echo "== catalog: a third run skips all $count"
recipe >third.txt 2>third.err || fail "the third run failed: $(cat third.err)"
[ "$(statuses $((2 * count)) | grep -c '^skipped ')" -eq "$count" ] || fail "the third run made files again"
echo "catalog recipe: $count files, failures and damaged outputs made again, the rest skipped"
