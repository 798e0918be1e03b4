#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so that tests
# reach nothing but the services they start (and name lookups fail at once).
# Usage: netns_run.sh COMMAND [ARG...]
if [ "$(id -u)" -ne 0 ]; then map=--map-root-user; else map=; fi
exec unshare --net --mount $map sh -c 'ip link set lo up && exec "$@"' netns_run "$@"
