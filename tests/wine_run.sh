#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own, laid over the template, so
# that its wineserver starts here (inside the namespaces of tests/netns_run.sh) and ends
# with it.
# Usage: wine_run.sh TEMPLATE_DIR PROGRAM [ARG...]
set -e
template=$1
shift
work=$(mktemp -d)
trap 'export WINEPREFIX="$work/prefix"; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
      umount "$work/prefix" 2>/dev/null; rm -rf "$work"' EXIT
"$(dirname "$0")/wine_clone.sh" "$template" "$work/prefix"
export WINEPREFIX="$work/prefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ "$1" = "--reg" ]; then
  # --reg FILE: registry settings to import first (for example the screen's dpi)
  wine regedit /S "$2" >/dev/null 2>&1
  shift 2
fi
status=0
wine "$@" || status=$?
exit $status
