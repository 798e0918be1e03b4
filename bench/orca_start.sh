#!/bin/sh
# Start-up as Orca speaks it: exec to the window's title and to the focused field, beside a
# GTK 3 window. Usage: bench/orca_start.sh [PATH-TO-vendrolix] (default: build/linux's)
here=$(cd "$(dirname "$0")" && pwd)
app=${1:-$here/../build/linux/vendrolix}
exec "$here/../tests/netns_run.sh" dbus-run-session -- /usr/bin/python3 -W ignore \
  "$here/orca_start.py" "$app"
