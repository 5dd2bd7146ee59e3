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

# start_jackd RATE: a JACK dummy server under $JACK_DEFAULT_SERVER, ready on return.
# jack_wait -c ends at once whether or not a server runs; jack_lsp fails until one does.
start_jackd() {
  jackd --no-realtime -d dummy -r "$1" -p 1024 >"$WORK/jackd.log" 2>&1 & PIDS+=($!)
  until_ok 10 jack_lsp || fail "no JACK server: $(cat "$WORK/jackd.log")"
}
