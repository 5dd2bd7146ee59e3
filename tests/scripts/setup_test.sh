#!/bin/bash
# scripts/setup against a package database of our own: dpkg-query, apt-get
# and sudo are stand-ins that answer from FAKE_MISSING and write down each
# call, so nothing is installed and the machine's own packages do not matter.
#   setup_test.sh SETUP
set -u
SETUP=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/bin"
cat >"$WORK/bin/dpkg-query" <<'FAKE'
#!/bin/bash
for p in $FAKE_MISSING; do [[ ${!#} == "$p" ]] && exit 1; done
printf 'install ok installed'
FAKE
cat >"$WORK/bin/apt-get" <<'FAKE'
#!/bin/bash
echo "apt-get $*" >>"$FAKE_LOG"
FAKE
cat >"$WORK/bin/sudo" <<'FAKE'
#!/bin/bash
"$@"
FAKE
chmod +x "$WORK/bin/"*
export PATH=$WORK/bin:$PATH FAKE_LOG=$WORK/log

failures=0
# check MISSING EXPECTED-LOG: setup's calls of apt-get when MISSING are not installed.
check() {
  : >"$FAKE_LOG"
  FAKE_MISSING=$1 "$SETUP" >/dev/null 2>&1 || { echo "FAIL (missing '$1'): setup failed"; failures=$((failures + 1)); return; }
  local got
  got=$(cat "$FAKE_LOG")
  if [[ "$got" != "$2" ]]; then
    echo "FAIL (missing '$1'): apt-get calls were:"; echo "$got"; echo "expected:"; echo "$2"
    failures=$((failures + 1))
  fi
}

check '' ''
check 'sox' $'apt-get update\napt-get install -y --no-install-recommends sox'
check 'cmake python3-mido' $'apt-get update\napt-get install -y --no-install-recommends cmake python3-mido'
exit $((failures > 0))
