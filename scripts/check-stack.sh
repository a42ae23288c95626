#!/usr/bin/env bash
# Fails on an include that runs against the stack of folders. The product's folders form a
# strict stack, from the ground up (DESIGN.md, Layout):
#   0 dsp, signals        the limiter; the test signals, which depend on nothing of ours
#   1 host, core          our VST 2 interface; the format-neutral effect core
#   2 platform            the operating-system seam
#   3 resources           the bitmaps
#   4 toolkit
#   5 controls
#   6 editor
#   7 plugin, lv2         the format adapters: the VST 2 entry, the LV2 plug-in and UI
#   8 tools               quarnel-host, the picture tool and the build-time programs
# A file may include headers of its own folder and of folders on lower levels, nothing else:
# not a folder beside it on its level, not one above. Tests, benchmarks and fuzz targets stand
# outside the stack and may include any folder; so do the build's own scripts (cmake/). An include of a folder that is not in the table
# fails too, so that a new folder is given its place. Usage: scripts/check-stack.sh
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A level=(
  [dsp]=0 [signals]=0
  [host]=1 [core]=1
  [platform]=2
  [resources]=3
  [toolkit]=4
  [controls]=5
  [editor]=6
  [plugin]=7 [lv2]=7
  [tools]=8
)
outside=" tests bench fuzz cmake "

checked=0
failures=0
while IFS= read -r file; do
  [ -f "$file" ] || continue                 # deleted, not yet committed
  from=${file%%/*}
  [ "$file" != "$from" ] || continue          # files at the top of the tree
  [[ $outside != *" $from "* ]] || continue
  if [ -z "${level[$from]+set}" ]; then
    echo "check-stack: $file: folder '$from' has no place in the stack" >&2
    failures=$((failures + 1))
    continue
  fi
  # Quoted includes with a folder: "folder/name.h" (\"folder/name.h\" in a generator's
  # template). Angle brackets are other libraries'.
  while IFS=: read -r line to; do
    checked=$((checked + 1))
    [ "$to" != "$from" ] || continue
    if [ -z "${level[$to]+set}" ]; then
      echo "check-stack: $file:$line includes from '$to', which has no place in the stack" >&2
      failures=$((failures + 1))
    elif [ "${level[$to]}" -ge "${level[$from]}" ]; then
      echo "check-stack: $file:$line: $from (level ${level[$from]}) includes $to" \
        "(level ${level[$to]}), which is not below it" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*\\?"[^/"]+/' "$file" |
             sed -E 's/^([0-9]+):[^"]*"([^/"]+)\/.*/\1:\2/' || true)
done < <(git ls-files '*.h' '*.cpp' '*.inc' '*.cmake')

echo "check-stack: $checked includes, $failures against the stack"
[ "$failures" -eq 0 ]
