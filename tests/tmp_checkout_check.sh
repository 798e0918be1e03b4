#!/bin/sh
# A source and build tree under /tmp still test: the namespace runner mounts a private
# /tmp and must bind them back into it. Lays this source tree and the built program under
# /tmp (the private one of the namespace this runs in) and runs one window test from there.
# Usage: netns_run.sh tmp_checkout_check.sh SOURCE_DIR PROGRAM TEST
set -e
checkout=$(mktemp -d /tmp/checkout.XXXXXX)
mkdir "$checkout/src" "$checkout/build"
mount --bind "$1" "$checkout/src"
cp "$2" "$checkout/build/"
cd "$checkout/build"
"$checkout/src/tests/netns_run.sh" python3 -W ignore::ResourceWarning \
  "$checkout/src/tests/e2e/test_window.py" --app "$checkout/build/$(basename "$2")" "$3"
