#!/usr/bin/env bash
# The LV2 plug-in and UI in real LV2 hosts:
#   1. lilv's lv2ls and lv2info list the bundle: the plug-in, its UI, its ports and presets;
#      its libraries export their descriptor alone and link the C++ runtime (the UI libX11);
#   2. sord_validate finds no error in its Turtle against the LV2 schemas (lv2-dev's);
#   3. lv2apply gives the same output bits as `quarnel-host process` through the VST 2 entry,
#      for a table of settings in units, on the demo signal and on a 48 kHz signal;
#   4. jalv.gtk3 under Xvfb, on a JACK server of its own (the dummy driver): the embedded editor
#      shows the headless picture pixel for pixel; an xdotool drag on the output knob changes
#      the value the host holds (saved through jalv's own state dialog), and the editor then
#      equals the VST 2 editor opened at that value;
#   5. Ardour's engine (ardour-lua, headless) renders a signal through the LV2 plug-in with the
#      same bits as through the VST 2 plug-in, and as quarnel-host gives for Ardour's signal.
# Installs its packages first (scripts/setup.sh lv2). Usage: scripts/test-lv2.sh [BUILD_DIR]
# (default build/dev, configured with the dev preset when missing). Ends with
# "lv2: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh lv2
build=${1:-build/dev}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
if [ ! -f "$build/CMakeCache.txt" ]; then
  [ "$build" = build/dev ] || { echo "test-lv2: $build is not configured" >&2; exit 2; }
  cmake --preset dev >/dev/null
else
  cmake -S . -B "$build" >/dev/null
fi
targets=(qm_lv2_bundle QuarnelMaximizer quarnel-host quarnel-picture qm_png_compare qm_x11_grab
         qm_audio_tool)
echo "== build: ${targets[*]} in $build"
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

bundles=$root/$build/lv2-bundles
bundle=$bundles/quarnel-maximizer.lv2
plugin=$root/$build/plugin/QuarnelMaximizer.so
host=$root/$build/tools/quarnel-host
picture=$root/$build/tools/quarnel-picture
compare=$root/$build/tests/x11/qm_png_compare
grab=$root/$build/tests/x11/qm_x11_grab
audio=$root/$build/tests/lv2/qm_audio_tool
uri=urn:tindervale:quarnel-maximizer
export LV2_PATH=$bundles

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-lv2.XXXXXX")
pids=()

cleanup() {  # the last started first: jackd then sees its client leave and ends cleanly
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  [ -n "${QM_KEEP_WORK:-}" ] && echo "test-lv2: kept $work" || rm -rf "$work"
}
trap cleanup EXIT

source scripts/stages.sh

has() {  # has FILE PATTERN
  grep -qE -- "$2" "$1" || { echo "  missing in $1: $2" >&2; return 1; }
}

wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local tenths=$(( $1 * 10 )); shift
  for _ in $(seq "$tenths"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "  gave up waiting for: $*" >&2
  return 1
}

# ---- 1. lilv lists it --------------------------------------------------------------------------

lilv_lists() {
  [ "$(lv2ls)" = "$uri" ] || { echo "  lv2ls: $(lv2ls)" >&2; return 1; }
  lv2info "$uri" >"$work/lv2info.txt" 2>&1 || { cat "$work/lv2info.txt" >&2; return 1; }
  local status=0 want
  for want in 'Name: +Quarnel Maximizer' 'Author: +Tindervale' 'Has latency: +yes, reported by port 4' \
              'ui#X11UI' 'quarnel-maximizer-ui.so' 'hardRTCapable' 'Symbol: +threshold' \
              'Symbol: +max_output' 'Symbol: +release_time' 'Symbol: +arc' 'Symbol: +gain_right' \
              'Symbol: +out_right' 'Symbol: +metering' 'Default: +19.9' 'lv2core#toggled'; do
    has "$work/lv2info.txt" "$want" || status=1
  done
  [ "$(grep -c 'Program [1-5]: Default' "$work/lv2info.txt")" -eq 5 ] ||
    { echo "  not five presets" >&2; status=1; }
  [ "$(grep -c '^	Port [0-9]*:' "$work/lv2info.txt")" -eq 16 ] || { echo "  not 16 ports" >&2; status=1; }
  [ $status -eq 0 ] || cat "$work/lv2info.txt" >&2
  return $status
}

# Both libraries export their descriptor alone and need the C++ runtime (the UI libX11 too), as
# the VST 2 library does.
links_little() {
  local runtime='libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6|ld-linux-x86-64\.so\.2'
  local status=0 library wanted entry needed exported
  for library in quarnel-maximizer.so quarnel-maximizer-ui.so; do
    if [ "$library" = quarnel-maximizer.so ]; then
      wanted="^($runtime)\$" entry=lv2_descriptor
    else
      wanted="^($runtime|libX11\.so\.6)\$" entry=lv2ui_descriptor
    fi
    needed=$(readelf -d "$bundle/$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if grep -vE "$wanted" <<<"$needed" | grep -q .; then
      echo "  $library needs: $(tr '\n' ' ' <<<"$needed")" >&2
      status=1
    fi
    exported=$(nm -D --defined-only "$bundle/$library" | awk '$2 ~ /^[TDB]$/ { print $3 }')
    [ "$exported" = "$entry" ] || { echo "  $library exports: $(tr '\n' ' ' <<<"$exported")" >&2; status=1; }
  done
  return $status
}

echo "== lilv"
check "lv2ls and lv2info list the bundle" lilv_lists
check "the libraries export their descriptor and need the C++ runtime (and libX11)" links_little

# ---- 2. the Turtle against the schemas ---------------------------------------------------------

validates() {
  local schemas
  mapfile -t schemas < <(dpkg -L lv2-dev | grep '\.ttl$')
  sord_validate "${schemas[@]}" "$bundle"/*.ttl >"$work/validate.txt" 2>&1 || true
  has "$work/validate.txt" '^Found 0 errors' || { cat "$work/validate.txt" >&2; return 1; }
}

echo "== sord_validate"
check "sord_validate with the LV2 schemas finds no error" validates

# ---- 3. lv2apply against quarnel-host ----------------------------------------------------------

# threshold dB, max_output dB, release_time ms, arc (0 or 1)
settings=(
  "-6 -0.3 20 0"
  "0 0 19.9 1"
  "-30 -30 10 0"
  "-12.5 -1 1000 1"
  "-0.01 -0.1 333.3 0"
  "-29.99 -0.3 10.5 1"
  "-3.7 -7.77 123.4 0"
  "-17.25 0 999.9 0"
)

same_as_vst2() {  # same_as_vst2 INPUT.wav
  local input=$1 status=0 s t m r a arc
  for s in "${settings[@]}"; do
    read -r t m r a <<<"$s"
    arc=$([ "$a" = 1 ] && echo on || echo off)
    "$host" process --dither none --param "Threshold=${t}dB" --param "MaxOutput=${m}dB" \
      --param "ReleaseTime=${r}ms" --param "ARC=$arc" "$input" "$work/vst2.wav" "$plugin" \
      >"$work/process.log" 2>&1 || { cat "$work/process.log" >&2; return 1; }
    lv2apply -i "$input" -o "$work/lv2.wav" -c threshold "$t" -c max_output "$m" \
      -c release_time "$r" -c arc "$a" "$uri" >"$work/lv2apply.log" 2>&1 ||
      { cat "$work/lv2apply.log" >&2; return 1; }
    "$audio" same "$work/vst2.wav" "$work/lv2.wav" >"$work/same.txt" ||
      { echo "  $s on $(basename "$input"): $(cat "$work/same.txt")" >&2; status=1; }
  done
  return $status
}

echo "== lv2apply against quarnel-host process"
(cd "$work" && "$host" demo demo-output.wav "$plugin" >/dev/null)
"$audio" hot 48000 4 "$work/hot-48k.wav"
check "lv2apply equals the VST 2 entry bit for bit (demo signal)" same_as_vst2 "$work/demo-input.wav"
check "lv2apply equals the VST 2 entry bit for bit (48 kHz)" same_as_vst2 "$work/hot-48k.wav"

# ---- 4. jalv.gtk3 under Xvfb -------------------------------------------------------------------

start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  pids+=($!)
  wait_for 10 test -s "$work/display" || { cat "$work/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

jack_serves() {  # jack_serves PID: that jackd is alive and answers under our server name
  kill -0 "$1" && jack_lsp
}

# JACK keeps its servers in a registry of eight that reclaims an entry only under its own name,
# so a name of each run's own, left behind by a run that was killed, would fill it for good. A
# few fixed names instead, the first one free taken, let concurrent runs share the machine.
start_jack() {
  local slot pid
  export JACK_NO_START_SERVER=1  # a client asking for a server never starts one of its own
  for slot in 1 2 3 4; do
    export JACK_DEFAULT_SERVER=qm-lv2-$slot
    jack_lsp >/dev/null 2>&1 && continue  # another run's
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 \
      >"$work/jack.log" 2>&1 &
    pid=$!
    if wait_for 10 jack_serves "$pid"; then
      pids+=("$pid")
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  cat "$work/jack.log" >&2
  return 1
}

# The editor's window: the 180 x 200 window without a name inside jalv's window.
ui_window() {
  xwininfo -root -tree | awk '/\(has no name\): \(\) +180x200\+0\+0/ { id = $1 } END { print id }'
}

has_ui_window() { [ -n "$(ui_window)" ]; }

start_jalv() {
  GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 jalv.gtk3 --jack-name qm-jalv "$uri" \
    >"$work/jalv.log" 2>&1 &
  pids+=($!)
  wait_for 20 has_ui_window || { cat "$work/jalv.log" >&2; return 1; }
  sleep 1  # a few idles: drawn, meters settled
}

embedded_equals_picture() {
  "$picture" default "$work/headless-default.png" >/dev/null &&
    "$grab" "$(ui_window)" "$work/jalv-default.png" &&
    "$compare" "$work/headless-default.png" "$work/jalv-default.png"
}

# jalv's state, saved through its own dialog: Ctrl+S, the folder's path typed into the name,
# Return. Typing races the dialog's completion now and then, so up to three tries.
save_state() {  # save_state FOLDER
  local folder=$1 top dialog
  top=$(xdotool search --name '^Quarnel Maximizer$' | head -n1)
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$top"
    xdotool key ctrl+s
    dialog=$(timeout 10 xdotool search --sync --name '^Save State$' | head -n1) || continue
    xdotool windowfocus --sync "$dialog"
    sleep 0.5
    xdotool type --delay 30 "$folder"
    sleep 0.5
    xdotool key Return
    wait_for 5 test -s "$folder/state.ttl" && sleep 0.2 && return 0
    xdotool windowfocus "$dialog" key Escape 2>/dev/null || true
    sleep 0.5
  done
  echo "  jalv saved no state into $folder" >&2
  return 1
}

drag_changes_the_hosts_value() {
  local window x y state
  window=$(ui_window)
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y of the editor on the screen
  x=$((X + 48)) y=$((Y + 155))                           # the output knob's centre
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.3
  for _ in $(seq 10); do
    xdotool mousemove_relative -- 0 -4
    sleep 0.06
  done
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
  "$grab" "$window" "$work/jalv-dragged.png" || return 1

  # The host's value: jalv's File > Save (Ctrl+S) writes its state with every port's value.
  save_state "$work/state" || return 1
  state=$work/state/state.ttl
  local value
  value=$(awk '/lv2:symbol "max_output"/ { getline; print $2 }' "$state")
  [ -n "$value" ] || { echo "  no max_output in the saved state" >&2; cat "$state" >&2; return 1; }
  echo "  jalv holds max_output = $value dB after the drag"
  awk -v v="$value" 'BEGIN { exit !(v < -1 && v > -29) }' ||
    { echo "  the drag did not move max_output ($value)" >&2; return 1; }
  # What the host holds is what the editor shows: the VST 2 editor opened at that value.
  "$host" edit "$plugin" --seconds 0.5 --param "MaxOutput=${value}dB" \
    --screenshot "$work/vst2-at-value.png" >"$work/edit.log" 2>&1 ||
    { cat "$work/edit.log" >&2; return 1; }
  "$compare" "$work/vst2-at-value.png" "$work/jalv-dragged.png" ||
    { echo "  the dragged editor differs from the VST 2 editor at $value dB" >&2; return 1; }
}

echo "== jalv.gtk3 under Xvfb"
if start_xvfb && start_jack && start_jalv; then
  check "jalv.gtk3's embedded editor equals the headless picture" embedded_equals_picture
  check "an xdotool drag changes the value jalv holds" drag_changes_the_hosts_value
else
  check "jalv.gtk3 shows the editor" false
fi

# ---- 5. Ardour's engine ------------------------------------------------------------------------

ardour_lua=$(dpkg -L ardour | grep -E '/bin/ardour[0-9]*-lua$' | head -n1)
ardour_scanner=$(dpkg -L ardour | grep -E '/ardour[0-9]*-vst-scanner$' | head -n1)
ardour_home=$work/ardour-home
config=$ardour_home/.config/$(basename "$ardour_lua" -lua)

render() {  # render NAME KIND [VALUES...]: Ardour's export of the signal through KIND
  local name=$1; shift
  HOME=$ardour_home LXVST_PATH=$(dirname "$plugin") timeout 300 "$ardour_lua" \
    "$root/tests/lv2/ardour/render.lua" -- "$work/$name" "$@" >"$work/$name.log" 2>&1 &&
    [ -s "$work/$name/export.wav" ] || { cat "$work/$name.log" >&2; return 1; }
}

ardour_renders_alike() {
  mkdir -p "$config/scripts" "$config/export"
  cp tests/lv2/ardour/test_signal.lua "$config/scripts/"
  cp tests/lv2/ardour/float_wav.preset "$config/export/"
  # Ardour's index of the VST 2 library, made by its scanner as the GUI would.
  touch -d '1 minute ago' "$plugin"
  HOME=$ardour_home LD_LIBRARY_PATH=$(dirname "$ardour_scanner") \
    timeout 60 "$ardour_scanner" -f "$plugin" >"$work/scanner.log" 2>&1 ||
    { cat "$work/scanner.log" >&2; return 1; }
  local status=0 s t m r a
  render signal none || return 1
  for s in "${settings[0]}" "${settings[3]}" "${settings[6]}"; do
    read -r t m r a <<<"$s"
    # The VST 2 values as quarnel-host reads the same settings.
    local vt vm vr
    vt=$(awk -v v="$t" 'BEGIN { printf "%.17g", v / -30 }')
    vm=$(awk -v v="$m" 'BEGIN { printf "%.17g", v / -30 }')
    vr=$(awk -v v="$r" 'BEGIN { printf "%.17g", (v - 10) / 990 }')
    render lv2 lv2 "$t" "$m" "$r" "$a" && render vst vst "$vt" "$vm" "$vr" "$a" || return 1
    "$audio" same "$work/lv2/export.wav" "$work/vst/export.wav" >"$work/same.txt" ||
      { echo "  $s: LV2 and VST 2 in Ardour: $(cat "$work/same.txt")" >&2; status=1; }
    "$audio" same "$work/signal/export.wav" "$work/lv2/export.wav" >/dev/null &&
      { echo "  $s: the plug-in left Ardour's signal as it was" >&2; status=1; }
    local arc
    arc=$([ "$a" = 1 ] && echo on || echo off)
    "$host" process --dither none --param "Threshold=${t}dB" --param "MaxOutput=${m}dB" \
      --param "ReleaseTime=${r}ms" --param "ARC=$arc" "$work/signal/export.wav" \
      "$work/host.wav" "$plugin" >/dev/null 2>&1 || return 1
    "$audio" same "$work/host.wav" "$work/lv2/export.wav" >"$work/same.txt" ||
      { echo "  $s: quarnel-host on Ardour's signal: $(cat "$work/same.txt")" >&2; status=1; }
    rm -rf "$work/lv2" "$work/vst"
  done
  return $status
}

echo "== Ardour's engine ($ardour_lua)"
check "Ardour renders through the LV2 plug-in the bits it renders through the VST 2 one" \
  ardour_renders_alike

echo "lv2: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
