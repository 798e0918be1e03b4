#!/usr/bin/env bash
# Shows that nothing a test run started is still alive: every process it starts carries
# VENDROLIX_SUITE=TOKEN in its environment (tools/test.sh sets it). Processes ended with
# their PID namespace may take a moment to go, so this waits up to 10 s, then names what
# is left and fails.
# Usage: tools/leftovers.sh TOKEN
set -uo pipefail
token=VENDROLIX_SUITE=$1
# Not this script and its own children, which may carry the token too.
[ -n "${VENDROLIX_SUITE:-}" ] && exec env -u VENDROLIX_SUITE "$0" "$@"
alive() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -xF "$token" >/dev/null && echo "$pid"
  done
}
for _ in $(seq 100); do
  left=$(alive)
  [ -z "$left" ] && { echo "no process started by the tests is alive"; exit 0; }
  sleep 0.1
done
echo "processes started by the tests still alive:"
ps -o pid,ppid,etime,args -p "$(echo $left | tr ' ' ,)"
exit 1
