#!/bin/bash
# How soon the window is on the screen: from the program's start until the X
# server maps its window (map_time), against a Qt 6 widget program that only
# shows a window (trivial_window, the limit), on Xvfb with a JACK dummy server
# and a session bus, as on a desktop.
#   window_start.sh BUILD SONG SOUNDFONT [TAVIK...]
# BUILD is the build folder holding bench/app/map_time and trivial_window;
# each TAVIK (default BUILD/tavik) is started with SONG on its command line,
# with fresh settings ([Synth] Soundfont and AudioDriver=jack) each run.
# The programs take turns, RUNS times (default 9), in a new random order each
# round: a program started right after another one ends comes up a few
# milliseconds later, so a fixed order would favour some. The last lines
# give each one's median and its ratio to the limit's. JACK_RATE (default
# 48000) is the server's rate. Every process started here is ended here.
set -u

BUILD=$(realpath "$1") SONG=$(realpath "$2") SF=$(realpath "$3"); shift 3
TAVIKS=("$@")
[[ ${#TAVIKS[@]} -gt 0 ]] || TAVIKS=("$BUILD/tavik")
LIMIT=$BUILD/bench/app/trivial_window
RUNS=${RUNS:-9} RATE=${JACK_RATE:-48000}
source "$(dirname "$0")/../../tests/support/session.sh"
fail() { echo "window_start: $*" >&2; exit 1; }

export HOME=$WORK XDG_RUNTIME_DIR=$WORK JACK_DEFAULT_SERVER=tavik_start_$$ JACK_NO_START_SERVER=1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
start_xvfb
start_jackd "$RATE"
dbus-daemon --session --nofork --address="unix:path=$WORK/bus" >"$WORK/bus.log" 2>&1 & PIDS+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK/bus
until_ok 10 test -S "$WORK/bus" || fail "no session bus: $(cat "$WORK/bus.log")"

# One run of program $1: the milliseconds until its window is mapped.
measure() {
  local config=$WORK/config.$RANDOM
  mkdir -p "$config/Velmar"
  printf '[Synth]\nSoundfont=%s\nAudioDriver=jack\n' "$SF" >"$config/Velmar/Tavik.ini"
  XDG_CONFIG_HOME=$config "$BUILD/bench/app/map_time" "$1" "$SONG" 2>"$WORK/map.log" ||
    fail "$1: $(tail -3 "$WORK/map.log")"
}

declare -A results
for ((run = 1; run <= RUNS; run++)); do
  mapfile -t order < <(printf '%s\n' "$LIMIT" "${TAVIKS[@]}" | shuf)
  for program in "${order[@]}"; do
    ms=$(measure "$program") || exit 1
    echo "run $run $program: mapped after $ms ms"
    results[$program]+="$ms"$'\n'
  done
done
limit=$(printf '%s' "${results[$LIMIT]}" | median)
echo "median of $RUNS, $LIMIT: $limit ms"
for program in "${TAVIKS[@]}"; do
  ms=$(printf '%s' "${results[$program]}" | median)
  echo "median of $RUNS, $program: $ms ms, $(awk -v a="$ms" -v b="$limit" 'BEGIN { printf "%.2f", a / b }') x the limit"
done
