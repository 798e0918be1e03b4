#!/bin/bash
# Runs a command against a display of its own: a fresh Xvfb that picks a free display
# number (-displayfd) and is gone when the command ends.
# Usage: on_xvfb.sh COMMAND [ARG...]
set -u
fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
if ! read -r -t 30 display <&3; then
  echo "on_xvfb.sh: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
