#!/usr/bin/env bash
# quarnel-host process on files beside the tools people master and convert with, side by side
# in one run, on all cores and on two (taskset): album-like material (bench/host_material.cpp,
# 44.1 kHz stereo 24-bit), by default an hour of it, through
#   ours WAV      quarnel-host process IN.wav OUT.wav (24-bit, the full summary: loudness, true
#                 peak), and the same with --no-meters
#   ffmpeg        ffmpeg -af alimiter writing 24-bit WAV
#   sox copy      sox IN.wav OUT.wav
#   ours FLAC     quarnel-host process IN.flac OUT.flac, and with --no-meters
#   flac floor    flac -d -c IN.flac | flac -o OUT.flac - (decode and re-encode, piped)
# each the median of REPS runs (default 3), with the peak memory (max RSS) of ours; then an
# album of twelve five-minute files on twelve cores (--jobs 12) against one of them alone, on
# one core and on twelve; and, where perf is installed, how our WAV run's CPU divides among
# its stages (threads named "qm STAGE"). The goals are printed beside the figures.
# Installs ffmpeg, sox, flac and time when missing (only this benchmark needs them).
# Usage: bench/host_speed.sh [BUILD_DIR] [MINUTES] (default build/dev, 60; at least 20)
#        WORK=DIR keeps the material and outputs there (default BUILD_DIR/host-speed);
#        REPS=N runs of each.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
minutes=${2:-60}
reps=${REPS:-3}
work=${WORK:-$build/host-speed}
[ "$minutes" -ge 20 ] || { echo "at least 20 minutes of material" >&2; exit 2; }

source bench/install_missing.sh
install_missing ffmpeg sox flac time

cmake --build "$build" -j "$(nproc)" --target quarnel-host QuarnelMaximizer qm_host_material
host=$build/tools/quarnel-host
plugin=$build/plugin/QuarnelMaximizer.so
material=$build/bench/qm_host_material
mkdir -p "$work"

if [ ! -s "$work/in-$minutes.wav" ]; then
  echo "Writing $minutes minutes of material"
  "$material" "$work/in-$minutes.wav" "$minutes"
fi
in_wav=$work/in-$minutes.wav
in_flac=$work/in-$minutes.flac
[ -s "$in_flac" ] || flac -s -f -o "$in_flac" "$in_wav" 2>/dev/null
for k in $(seq 1 12); do
  [ -s "$work/album/track$k.wav" ] || {
    mkdir -p "$work/album"
    "$material" "$work/album/track$k.wav" 5 5 "$k"
  }
done

all=0-$(($(nproc) - 1))
two=0,1

# Runs a command REPS times pinned to cores $1; prints the median wall seconds and the largest
# max RSS (KB).
measure() {
  local cores=$1
  shift
  local walls=() rss=0
  for _ in $(seq 1 "$reps"); do
    /usr/bin/time -f '%e %M' -o "$work/time.txt" taskset -c "$cores" "$@" >/dev/null 2>&1
    read -r wall kb <"$work/time.txt"
    walls+=("$wall")
    [ "$kb" -gt "$rss" ] && rss=$kb
  done
  printf '%s\n' "${walls[@]}" | sort -g | awk -v rss="$rss" \
    '{ v[NR] = $1 } END { printf "%s %s\n", v[int((NR + 1) / 2)], rss }'
}

ours=(process --plugin "$plugin")
declare -A wall mem
for cores in all two; do
  cpus=${!cores}
  echo "== $cores cores ($cpus)"
  while IFS='|' read -r name command; do
    read -r w m < <(eval "measure $cpus $command")
    wall[$cores,$name]=$w
    mem[$cores,$name]=$m
    printf '  %-22s %7.2f s  %7d KB\n' "$name" "$w" "$m"
  done <<EOF
ours WAV|"$host" "\${ours[@]}" "$in_wav" "$work/ours.wav"
ours WAV --no-meters|"$host" "\${ours[@]}" --no-meters "$in_wav" "$work/ours.wav"
ffmpeg alimiter WAV|ffmpeg -nostdin -loglevel error -y -i "$in_wav" -af alimiter -c:a pcm_s24le "$work/ffmpeg.wav"
sox copy WAV|sox "$in_wav" "$work/sox.wav"
ours FLAC|"$host" "\${ours[@]}" "$in_flac" "$work/ours.flac"
ours FLAC --no-meters|"$host" "\${ours[@]}" --no-meters "$in_flac" "$work/ours.flac"
flac floor|bash -c 'flac -s -d -c "\$0" | flac -s -f -o "\$1" -' "$in_flac" "$work/floor.flac"
EOF
done

echo "== album: twelve five-minute files"
read -r alone1 _ < <(measure 0 "$host" "${ours[@]}" "$work/album/track1.wav" "$work/alone.wav")
read -r alone12 _ < <(measure 0-11 "$host" "${ours[@]}" "$work/album/track1.wav" "$work/alone.wav")
read -r album _ < <(measure 0-11 "$host" "${ours[@]}" --jobs 12 --out-dir "$work/album-out" \
  "$work"/album/track*.wav)
printf '  one file alone: %.2f s on one core, %.2f s on twelve; the album on twelve: %.2f s\n' \
  "$alone1" "$alone12" "$album"

python3 - "$minutes" "$alone1" "$alone12" "$album" \
  "${wall[all,ours WAV]}" "${wall[all,ffmpeg alimiter WAV]}" "${wall[all,sox copy WAV]}" \
  "${wall[all,ours FLAC]}" "${wall[all,flac floor]}" \
  "${wall[two,ours WAV]}" "${wall[two,ffmpeg alimiter WAV]}" "${wall[two,sox copy WAV]}" \
  "${wall[two,ours FLAC]}" "${wall[two,flac floor]}" "${mem[all,ours WAV]}" \
  "${mem[all,ours FLAC]}" "${wall[all,ours WAV --no-meters]}" \
  "${wall[all,ours FLAC --no-meters]}" "${wall[two,ours WAV --no-meters]}" \
  "${wall[two,ours FLAC --no-meters]}" <<'PY'
import sys
a = sys.argv[1:]
minutes = float(a[0])
alone1, alone12, album = map(float, a[1:4])
aw, af, asx, afl, afloor, tw, tf, tsx, tfl, tfloor = map(float, a[4:14])
mem_wav, mem_flac = int(a[14]), int(a[15])
anw, anf, tnw, tnf = map(float, a[16:20])
def goal(ok):
    return "met" if ok else "missed"
print()
print(f"{minutes:g} minutes of 44.1 kHz stereo 24-bit, seconds (median):")
print()
print("| | ours WAV | ours WAV, --no-meters | ffmpeg alimiter | sox copy | ours FLAC "
      "| ours FLAC, --no-meters | flac floor |")
print("|---|---|---|---|---|---|---|---|")
for label, row in (("all cores", (aw, anw, af, asx, afl, anf, afloor)),
                   ("2 cores", (tw, tnw, tf, tsx, tfl, tnf, tfloor))):
    print(f"| {label} | " + " | ".join(f"{v:.2f}" for v in row) + " |")
print()
hour = 60.0 / minutes
print(f"all cores: WAV {aw / af:.2f}x ffmpeg (goal under 1: {goal(aw < af)}), "
      f"FLAC {afl / afloor:.2f}x the flac floor (goal 1.1: {goal(afl <= 1.1 * afloor)})")
print(f"2 cores:   WAV {tw / tf:.2f}x ffmpeg (goal 2: {goal(tw <= 2 * tf)}), "
      f"FLAC {tfl / tfloor:.2f}x the flac floor (goal 1.3: {goal(tfl <= 1.3 * tfloor)})")
mb = max(mem_wav, mem_flac) / 1024
print(f"peak memory of ours: WAV {mem_wav / 1024:.0f} MB, FLAC {mem_flac / 1024:.0f} MB "
      f"for {minutes:g} minutes (goal under 64 MB an hour: {goal(mb < 64)})")
print(f"album of twelve on twelve cores: {album / alone1:.2f}x one file alone on one core "
      f"(goal 1.3: {goal(album <= 1.3 * alone1)}), {album / alone12:.2f}x one alone on twelve")
PY

if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  echo
  echo "== where our WAV run's CPU goes, by stage (all cores)"
  perf record -q -o "$work/perf.data" -F 499 taskset -c "$all" "$host" "${ours[@]}" "$in_wav" \
    "$work/ours.wav" >/dev/null 2>&1
  perf report -q -i "$work/perf.data" --sort comm 2>/dev/null | sed '/^$/d'
fi
