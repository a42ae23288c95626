#!/usr/bin/env bash
# The Linux editor in real X11 windows and the Linux plug-in in real hosts' scanners:
#   1. the X11 tests (ctest label x11: the platform seam, the plug-in library, quarnel-host
#      edit's screenshots on a full disk) under Xvfb at depth 24, and the platform tests again
#      at depths 16 and 8, where the surface must be converted;
#   2. `quarnel-host edit` screenshots against the headless pictures, pixel for pixel, one of
#      them after a click;
#   3. an xdotool drag on the output knob: edits reported to the host, the picture changed,
#      the hidden cursor jumping off the top of the screen and put back after the drag;
#   4. Ardour's and Qtractor's VST scanners loading QuarnelMaximizer.so.
# Installs its packages first (scripts/setup.sh x11). Usage: scripts/test-x11.sh [BUILD_DIR]
# (default build/dev, configured with the dev preset when missing). Also runs the x11 tests of
# the sanitizer builds in QM_X11_EXTRA_BUILDS (default "build/asan build/tsan") that are
# configured. Ends with "x11: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh x11
build=${1:-build/dev}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
if [ ! -f "$build/CMakeCache.txt" ]; then
  [ "$build" = build/dev ] || { echo "test-x11: $build is not configured" >&2; exit 2; }
  cmake --preset dev >/dev/null
else
  cmake -S . -B "$build" >/dev/null  # picks up what setup just installed
fi
targets=(QuarnelMaximizer quarnel-host quarnel-picture qm_png_compare qm_x11_platform_tests
         qm_x11_plugin_tests qm_host_x11_tests)
echo "== build: ${targets[*]} in $build"
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

plugin=$build/plugin/QuarnelMaximizer.so
host=$build/tools/quarnel-host
picture=$build/tools/quarnel-picture
[ -x "$picture" ] || picture=$build/tools/picture/quarnel-picture
compare=$build/tests/x11/qm_png_compare
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-x11.XXXXXX")
xvfb_pid=""

cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of its own: the server picks a free display and tells it (no race with other
# servers on the machine); -noreset keeps it up between clients.
start_xvfb() {
  local depth=$1
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "1280x1024x$depth" -nolisten tcp -noreset \
    3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "test-x11: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  unset DISPLAY
}

source scripts/stages.sh

differs() {  # differs A.png B.png [LEFT TOP RIGHT BOTTOM]: true only for a real difference
  local code=0
  "$compare" "$@" >/dev/null || code=$?
  [ $code -le 1 ] || { echo "  cannot compare $1 and $2" >&2; return 2; }
  [ $code -eq 1 ]
}

log_has() {  # log_has FILE PATTERN
  grep -qE "$2" "$1" || { echo "  missing in $1: $2" >&2; return 1; }
}

# ---- 1. the X11 tests --------------------------------------------------------------------------

run_ctest() {
  # One at a time: the pointer is the server's, shared by every test.
  ctest --test-dir "$1" -L x11 --output-on-failure -j1
}

platform_tests_at_depth() {
  start_xvfb "$1"
  local status=0
  "$build/tests/x11/qm_x11_platform_tests" --gtest_brief=1 || status=$?
  stop_xvfb
  return $status
}

echo "== X11 tests under Xvfb"
start_xvfb 24
check "x11 tests (depth 24, $build)" run_ctest "$build"
stop_xvfb
check "platform tests at depth 16" platform_tests_at_depth 16
check "platform tests at depth 8" platform_tests_at_depth 8
for extra in ${QM_X11_EXTRA_BUILDS-build/asan build/tsan}; do
  if [ -f "$extra/CMakeCache.txt" ] && [ "$extra" != "$build" ]; then
    # Configured before setup installed the Xfixes headers on a new machine: look again, or
    # the hidden-cursor test is compiled out of this build.
    cmake -S . -B "$extra" >/dev/null
    cmake --build "$extra" -j "$jobs" --target qm_x11_platform_tests qm_x11_plugin_tests \
      qm_host_x11_tests
    start_xvfb 24
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" check "x11 tests ($extra)" \
      run_ctest "$extra"
    stop_xvfb
  fi
done

# ---- 2. screenshots against the headless pictures ----------------------------------------------

same_picture() {  # same_picture STATE [EDIT OPTIONS...]
  local state=$1; shift
  "$picture" "$state" "$work/headless-$state.png" >/dev/null &&
    "$host" edit "$plugin" --seconds 1 --screenshot "$work/x11-$state.png" "$@" \
      >"$work/edit-$state.log" 2>&1 &&
    "$compare" "$work/headless-$state.png" "$work/x11-$state.png"
}

echo "== quarnel-host edit against quarnel-picture"
start_xvfb 24
check "default editor equals its headless picture" same_picture default
check "ARC off equals its headless picture" same_picture arc-off --param ARC=0
check "a click on the about switch equals the about picture" same_picture about --click 90,186

meters_move_with_audio() {
  [ -f "$work/headless-default.png" ] || "$picture" default "$work/headless-default.png" >/dev/null
  "$host" edit "$plugin" --seconds 1.5 --audio --screenshot "$work/audio.png" \
    >"$work/audio.log" 2>&1 || { cat "$work/audio.log" >&2; return 1; }
  local status=0 meter
  # input left, output left, gain reduction left: lit by the demo signal's hot peaks
  for meter in "73 41 82 161" "33 23 44 113" "53 33 64 123"; do
    # shellcheck disable=SC2086
    differs "$work/headless-default.png" "$work/audio.png" $meter ||
      { echo "  meter at ($meter) did not move" >&2; status=1; }
  done
  return $status
}
check "meters move while an audio thread plays" meters_move_with_audio

# ---- 3. a drag on the output knob --------------------------------------------------------------

wait_for_line() {  # wait_for_line FILE PATTERN: up to 20 s
  for _ in $(seq 200); do
    grep -qE "$2" "$1" && return 0
    sleep 0.1
  done
  echo "  no '$2' in $1" >&2
  return 1
}

drag_output_knob() {
  local log=$work/drag.log
  cat >"$work/drag.script" <<EOF
wait 200
screenshot $work/before.png
echo ready
wait-for $work/dragged 30000
screenshot $work/after.png
EOF
  "$host" edit "$plugin" --script "$work/drag.script" --seconds 60 >"$log" 2>&1 &
  local host_pid=$!
  wait_for_line "$log" '^ready' || { kill $host_pid; return 1; }
  local window
  window=$(sed -n 's/^host window: //p' "$log")
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y of the window on the screen
  local press_x=$((X + 48)) press_y=$((Y + 155))         # the knob's centre
  local height
  height=$(xdpyinfo | sed -n 's/^ *dimensions: *[0-9]*x\([0-9]*\) pixels.*/\1/p')

  xdotool mousemove "$press_x" "$press_y"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.3
  for _ in $(seq 10); do
    xdotool mousemove_relative -- 0 -4
    sleep 0.06
  done
  sleep 0.3
  # Up to the top edge and held still there: the hidden cursor is moved near the bottom.
  xdotool mousemove "$press_x" 2
  sleep 0.6
  eval "$(xdotool getmouselocation --shell | sed 's/^/DRAG_/')"
  xdotool mouseup 1
  sleep 0.4
  eval "$(xdotool getmouselocation --shell | sed 's/^/AFTER_/')"
  touch "$work/dragged"
  wait $host_pid || { echo "  quarnel-host failed" >&2; cat "$log" >&2; return 1; }

  local status=0
  log_has "$log" '^host callback: begin-edit 1$' || status=1
  log_has "$log" '^host callback: automate 1 0\.[0-9]+' || status=1
  log_has "$log" '^host callback: automate 1 1$' || status=1
  log_has "$log" '^host callback: end-edit 1$' || status=1
  log_has "$log" '^host callback: idle$' || status=1
  # begin-edit before the first report, end-edit after the last
  awk '/^host callback: begin-edit 1$/ {b = NR} /^host callback: automate 1 / {if (!f) f = NR; l = NR}
       /^host callback: end-edit 1$/ {e = NR} END {exit !(b && b < f && l < e)}' "$log" ||
    { echo "  edits do not frame the reports" >&2; status=1; }
  # The jump off the top edge: from y 2 to height - 2 - 10, and no report below 1 after it.
  [ "$DRAG_Y" -eq $((height - 12)) ] ||
    { echo "  hidden cursor at y $DRAG_Y during the drag, expected $((height - 12))" >&2; status=1; }
  [ "$(grep '^host callback: automate 1 ' "$log" | tail -n1)" = "host callback: automate 1 1" ] ||
    { echo "  the jump changed the value" >&2; status=1; }
  # Put back where the press was.
  [ "$AFTER_X" -eq "$press_x" ] && [ "$AFTER_Y" -eq "$press_y" ] ||
    { echo "  cursor at ($AFTER_X, $AFTER_Y) after the drag, pressed at ($press_x, $press_y)" >&2
      status=1; }
  differs "$work/before.png" "$work/after.png" 37 144 59 166 ||
    { echo "  the knob did not change" >&2; status=1; }
  differs "$work/before.png" "$work/after.png" 29 168 69 178 ||
    { echo "  the output display did not change" >&2; status=1; }
  # Everything else, and the picture as a freshly opened editor at the new value shows it.
  "$compare" "$work/before.png" "$work/after.png" 0 0 180 144 >/dev/null ||
    { echo "  more than the knob and its display changed above them" >&2; status=1; }
  "$host" edit "$plugin" --seconds 0.5 --param MaxOutput=norm:1 --screenshot "$work/at-one.png" \
    >/dev/null 2>&1 &&
    "$compare" "$work/at-one.png" "$work/after.png" >/dev/null ||
    { echo "  the dragged editor differs from one opened at MaxOutput 1" >&2; status=1; }
  [ $status -eq 0 ] || cat "$log" >&2
  return $status
}

echo "== xdotool drag on the output knob"
check "drag on the output knob" drag_output_knob

# ---- the edit verb's own failures --------------------------------------------------------------

edit_fails_cleanly() {
  local status=0 code
  "$host" edit "$plugin" --seconds nope >/dev/null 2>&1 && code=0 || code=$?
  [ "$code" -eq 2 ] || { echo "  bad --seconds gave $code" >&2; status=1; }
  printf 'wait 10\nfly away\n' >"$work/bad.script"
  "$host" edit "$plugin" --script "$work/bad.script" >/dev/null 2>&1 && code=0 || code=$?
  [ "$code" -eq 2 ] || { echo "  bad script gave $code" >&2; status=1; }
  DISPLAY=:9876 "$host" edit "$plugin" --seconds 1 >/dev/null 2>&1 && code=0 || code=$?
  [ "$code" -eq 1 ] || { echo "  no X server gave $code" >&2; status=1; }
  # Close and open again from the script; the second editor shows the host's automation.
  printf 'wait 100\nclose\nset 1 1\nopen\nwait 100\nscreenshot %s\n' "$work/reopened.png" \
    >"$work/reopen.script"
  "$host" edit "$plugin" --script "$work/reopen.script" >"$work/reopen.log" 2>&1 ||
    { echo "  reopening failed" >&2; cat "$work/reopen.log" >&2; status=1; }
  [ "$(grep -c '^editor open: answered 1$' "$work/reopen.log")" -eq 2 ] || status=1
  "$compare" "$work/at-one.png" "$work/reopened.png" >/dev/null ||
    { echo "  the reopened editor does not show MaxOutput 1" >&2; status=1; }
  return $status
}
check "edit verb: bad input, no server, close and open again" edit_fails_cleanly
stop_xvfb

# ---- 4. real hosts' scanners -------------------------------------------------------------------

ardour_scanner=$(dpkg -L ardour | grep -E '/ardour[0-9]*-vst-scanner$' | head -n1)
qtractor_scanner=$(dpkg -L qtractor | grep -E '/qtractor_plugin_scan$' | head -n1)

ardour_scan() {
  # The scanner writes its cache under HOME; its libraries live beside it.
  local home=$work/ardour-home out=$work/ardour.txt
  mkdir -p "$home"
  HOME=$home LD_LIBRARY_PATH=$(dirname "$ardour_scanner") \
    timeout 60 "$ardour_scanner" -f -v "$(realpath "$plugin")" >"$out" 2>&1 ||
    { cat "$out" >&2; return 1; }
  local cache
  cache=$(find "$home" -name '*.v2i' | head -n1)
  [ -n "$cache" ] || { echo "  no cache file" >&2; cat "$out" >&2; return 1; }
  local status=0
  for want in 'name="Quarnel Maximizer"' 'creator="Tindervale"' 'id="1366963307"' \
              'n_inputs="2"' 'n_outputs="2"' 'has_editor="1"' 'can_process_replace="1"'; do
    log_has "$cache" "$want" || status=1
  done
  return $status
}

qtractor_scan() {
  local out=$work/qtractor.txt
  echo "VST:$(realpath "$plugin")" | HOME=$work timeout 60 "$qtractor_scanner" >"$out" 2>&1 ||
    { cat "$out" >&2; return 1; }
  # VST|name|inputs:outputs|midi in:out|parameters:outputs|flags|file|index|unique id
  log_has "$out" '^VST\|Quarnel Maximizer\|2:2\|0:0\|4:0\|GUI[,|].*\|0\|0x517a346b$'
}

echo "== real hosts' VST scanners"
check "Ardour's scanner ($ardour_scanner)" ardour_scan
check "Qtractor's scanner ($qtractor_scanner)" qtractor_scan

echo "x11: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
