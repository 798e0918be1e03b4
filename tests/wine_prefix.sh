#!/bin/sh
# Makes the Wine prefix that every Windows test starts from (once; later runs reuse it).
# Usage: wine_prefix.sh DIR
set -e
dir=$1
[ -f "$dir/prefix/system.reg" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
export WINEPREFIX="$dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
test -f "$dir/prefix/system.reg"
