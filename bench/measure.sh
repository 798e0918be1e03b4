#!/usr/bin/env bash
# The measurements themselves; run by bench/run.sh inside a network namespace.
# Usage: measure.sh BUILD_DIR OUT_DIR [PROGRAM_WITHOUT_ACCESSIBILITY_LAYER]
#   (LOOKUP_ONLY=1: the lookup alone)
set -euo pipefail
build=$1
out=$2
plain=${3:-}
mkdir -p "$out"
bench=$build/bench
lookups=${LOOKUPS:-2000}
delayed_lookups=${DELAYED_LOOKUPS:-200}
rounds=${LOOKUP_ROUNDS:-5}

# The lookup: each client against the same service, at once and after a delay, by
# number and by a name that /etc/hosts gives (laid over it in this namespace alone).
if grep -q ':' <(grep -v '^ *lo:' /proc/net/dev | tail -n +3); then
  echo "measure.sh: run it through bench/run.sh (a network namespace of its own)" >&2
  exit 1
fi
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
printf '127.0.0.1 localhost\n127.0.0.1 api.ipify.org\n' >"$hosts"
mount --bind "$hosts" /etc/hosts
for delay in 0 5 10 20 40; do
  port=$((8000 + delay))
  # Measured only once the service listens: it says "ready" then.
  exec 4< <(exec "$bench/lookup_bench" serve $port $delay)
  server=$!
  line=
  read -r -t 10 line <&4 || true
  [ "${line:-}" = ready ] || { echo "the service on port $port did not start" >&2; exit 1; }
  n=$lookups
  [ "$delay" -gt 0 ] && n=$delayed_lookups
  # In rounds, so that whatever else the machine does falls on every client alike.
  for _ in $(seq "$rounds"); do
    for host in 127.0.0.1 api.ipify.org; do
      for kind in ours curl floor; do
        "$bench/lookup_bench" client $kind $((n / rounds)) "http://$host:$port/" |
          sed "s/^{/{\"delay_ms\": $delay, \"host\": \"$host\", /" >>"$out/lookup.jsonl"
      done
    done
  done
  if [ "$delay" -eq 0 ]; then
    for host in 127.0.0.1 api.ipify.org; do
      for kind in ours curl floor; do
        strace -f -c -o "$out/strace_${kind}_$host.txt" "$bench/lookup_bench" client $kind 500 "http://$host:$port/" >/dev/null
      done
    done
  fi
  kill $server
  wait $server 2>/dev/null || true
  exec 4<&-
done
umount /etc/hosts
[ -n "${LOOKUP_ONLY:-}" ] && exit 0

# Start-up: bench/startup.sh, on Xvfb under openbox.
bash "$(dirname "$0")/startup.sh" "$build" "$out"

# The accessibility layer: start-up with it off and on, beside the build without it, and
# the time until the program is on the AT-SPI desktop; on a session bus of its own.
if [ -n "$plain" ]; then
  dbus-run-session -- bash "$(dirname "$0")/a11y_measure.sh" "$build" "$plain" "$out"
fi

# The long soaks: many lookups in one process, then a short one under valgrind.
"$build/tests/soak" 10000 >"$out/soak.txt"
valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=9 --run-libc-freeres=no \
  "$build/tests/soak" 300 >>"$out/soak.txt" 2>"$out/valgrind.txt" && echo "valgrind: clean" >>"$out/soak.txt" ||
  echo "valgrind: errors (see valgrind.txt)" >>"$out/soak.txt"

# The window pressed 500 times in one run.
SOAK_PRESSES=500 python3 -W ignore::ResourceWarning tests/e2e/test_window.py --app "$build/vendrolix" Soak \
  2>&1 | grep -E "presses:|^Ran|^OK|^FAILED" >>"$out/soak.txt"
