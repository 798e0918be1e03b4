#!/bin/sh
# A word query on a 1 MiB body through AT-SPI. Usage: bench/a11y_text_query.sh [PATH-TO-vendrolix]
here=$(cd "$(dirname "$0")" && pwd)
app=${1:-$here/../build/linux/vendrolix}
exec "$here/../tests/netns_run.sh" dbus-run-session -- /usr/bin/python3 -W ignore \
  "$here/a11y_text_query.py" "$app"
