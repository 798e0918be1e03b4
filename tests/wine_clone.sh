#!/bin/sh
# Makes DEST a Wine prefix of its own on top of the template: an overlay whose lower layer is
# the template (read only, shared by every test) and whose upper layer takes what this
# prefix writes, so that nothing is copied and the template never changes. A new directory
# gets a wineserver of its own. Runs inside the mount namespace of tests/netns_run.sh; the
# mount ends with that namespace, or with umount DEST once its wineserver has ended.
# Usage: wine_clone.sh TEMPLATE_DIR DEST
set -e
mkdir -p "$2" "$2.upper" "$2.work"
mount -t overlay overlay -o "lowerdir=$1/prefix,upperdir=$2.upper,workdir=$2.work" "$2"
