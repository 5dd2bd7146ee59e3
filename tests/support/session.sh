# Sourced by the scripts that run the real program against servers of their
# own (Xvfb, jackd): a work folder, the processes started, ended in reverse
# order at exit, and a wait for a condition.
WORK=$(mktemp -d)
PIDS=()

cleanup() {
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# until_ok SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
until_ok() {
  local end=$((SECONDS + $1)); shift
  while ! "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# hold_jack_name: JACK_DEFAULT_SERVER set to a name of the tests' small pool,
# locked for as long as this shell or a server it starts lives. JACK's table
# of servers has eight entries, and one whose server was killed outright is
# taken back only by a server of the same name (tests/sound/devices/jack_fixture.cpp).
hold_jack_name() {
  local folder=${TMPDIR:-/tmp}/tavik-jack-names n tries
  mkdir -p "$folder"
  for ((tries = 0; tries < 600; tries++)); do
    for n in 0 1 2 3 4 5; do
      exec {JACK_NAME_LOCK}>>"$folder/$n.lock"
      if flock -n "$JACK_NAME_LOCK"; then
        export JACK_DEFAULT_SERVER=tavik_pool_$n JACK_NO_START_SERVER=1
        return 0
      fi
      exec {JACK_NAME_LOCK}>&-
    done
    sleep 0.1
  done
  export JACK_DEFAULT_SERVER=tavik_test_$$ JACK_NO_START_SERVER=1
}

# start_jackd RATE: a JACK dummy server under $JACK_DEFAULT_SERVER, ready on return.
# jack_wait -c ends at once whether or not a server runs; jack_lsp fails until one does.
start_jackd() {
  jackd --no-realtime -d dummy -r "$1" -p 1024 >"$WORK/jackd.log" 2>&1 & PIDS+=($!)
  until_ok 10 jack_lsp || fail "no JACK server: $(cat "$WORK/jackd.log")"
}
