#!/bin/sh
# Copies the template Wine prefix to DEST: hard links for the large files that Wine only
# reads, a copy of its own for the registry. A new directory gets a wineserver of its own.
# Usage: wine_clone.sh TEMPLATE_DIR DEST
set -e
cp -al "$1/prefix" "$2"
for reg in "$2"/*.reg; do cp --remove-destination "$1/prefix/$(basename "$reg")" "$reg"; done
