#!/bin/bash
# What the window costs while it plays a long song through the built-in
# synthesizer on a JACK dummy server: the share of one core it takes (from
# /proc/PID/stat over a while of steady playing) and its peak resident memory.
#   window_load.sh SONG SOUNDFONT TAVIK [TAVIK...]
# Each binary plays RUNS times (default 3), the binaries taking turns, each run
# with the same fresh settings ([Synth] Soundfont and AudioDriver=jack) and the
# same server; the last lines give each binary's medians. SECONDS_MEASURED
# (default 20) is the while, SETTLE (default 2) the seconds left out after the
# song starts, JACK_RATE (default 48000) the server's sample rate. Every
# process started here is ended here.
set -u

SONG=$(realpath "$1") SF=$(realpath "$2"); shift 2
BINARIES=("$@")
RUNS=${RUNS:-3} MEASURED=${SECONDS_MEASURED:-20} SETTLE=${SETTLE:-2} RATE=${JACK_RATE:-48000}
source "$(dirname "$0")/../../tests/support/session.sh"
fail() { echo "window_load: $*" >&2; exit 1; }

export HOME=$WORK XDG_RUNTIME_DIR=$WORK
hold_jack_name
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 & PIDS+=($!)
exec 3>&-
until_ok 10 test -s "$WORK/display" || fail "no X display"
export DISPLAY=:$(cat "$WORK/display")
start_jackd "$RATE"

TICKS=$(getconf CLK_TCK)
# User and system time of process $1, in clock ticks (the fields after the name).
cpu_ticks() { local rest; rest=$(cat "/proc/$1/stat") && rest=${rest##*) } &&
  read -r -a f <<<"$rest" && echo $((f[11] + f[12])); }
peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# One run of binary $1: prints "CPU_PERCENT PEAK_MIB" and, on standard error,
# the JACK ports it plays into.
measure() {
  local config=$WORK/config.$RANDOM
  mkdir -p "$config/Velmar"
  printf '[Synth]\nSoundfont=%s\nAudioDriver=jack\n' "$SF" >"$config/Velmar/Tavik.ini"
  XDG_CONFIG_HOME=$config "$1" "$SONG" >"$WORK/tavik.log" 2>&1 &
  local pid=$!
  PIDS+=("$pid")
  until_ok 30 xdotool search --onlyvisible --name '^TavikPlay ->' ||
    fail "$1 shows no playing window: $(tail -3 "$WORK/tavik.log")"
  sleep "$SETTLE"
  local before; before=$(cpu_ticks "$pid") || fail "$1 ended while it played"
  sleep "$MEASURED"
  local after; after=$(cpu_ticks "$pid") || fail "$1 ended while it played"
  local peak; peak=$(peak_kib "$pid")
  echo "  $1 plays into $(jack_lsp | grep -v '^system:' | tr '\n' ' ')" >&2
  xdotool search --onlyvisible --name '^TavikPlay ->' >/dev/null || fail "$1 stopped playing"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  awk -v t=$((after - before)) -v hz="$TICKS" -v s="$MEASURED" -v k="$peak" \
    'BEGIN { printf "%.1f %.1f\n", 100 * t / hz / s, k / 1024 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A results
for ((run = 1; run <= RUNS; run++)); do
  for bin in "${BINARIES[@]}"; do
    measure "$bin" >"$WORK/line"  # in this shell, so that its server and window are ended here
    line=$(cat "$WORK/line")
    echo "run $run $bin: cpu ${line% *} % of a core, peak rss ${line#* } MiB"
    results[$bin]+="$line"$'\n'
  done
done
for bin in "${BINARIES[@]}"; do
  cpu=$(printf '%s' "${results[$bin]}" | awk '{print $1}' | median)
  rss=$(printf '%s' "${results[$bin]}" | awk '{print $2}' | median)
  echo "median of $RUNS, $bin: cpu $cpu % of a core, peak rss $rss MiB"
done
