#!/bin/sh
# Runs a command with state of its own, so that tests running at the same time cannot touch
# each other: a network namespace with only loopback up (tests reach nothing but the
# services they start, and name lookups fail at once), a mount namespace with private
# tmpfs on /tmp, /var/lib/xkb (where Xvfb compiles its keymaps) and /dev/shm, its own HOME,
# XDG_RUNTIME_DIR and WINEPREFIX, and a PID namespace, so that whatever the command started
# (Xvfb, openbox, xclip, wineserver, a session bus, services) ends with it.
# Usage: netns_run.sh COMMAND [ARG...]
if [ "$1" != --inside ]; then
  if [ "$(id -u)" -ne 0 ]; then map=--map-root-user; else map=; fi
  # The mounts made inside are private (unshare's default, said here so that it stays so):
  # nothing mounted inside leaks out, nothing mounted outside comes in later.
  exec unshare --net --mount --propagation private --pid --fork --kill-child --mount-proc $map \
    sh "$0" --inside "$@"
fi
shift
set -e
ip link set lo up
here=$PWD
# Directories under /tmp that the command needs (its working directory, this script, the
# paths it is given) are bound back into the private /tmp. The shell stands in the old /tmp
# while the new one is mounted, so that relative names (not canonicalised) reach the old tree.
keep=
for path in "$here" "$0" "$@"; do
  case "$path" in
    /tmp/?*)
      top=${path#/tmp/}
      top=${top%%/*}
      case " $keep " in *" $top "*) ;; *) keep="$keep $top" ;; esac
      ;;
  esac
done
cd /tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
for top in $keep; do
  [ -e "$top" ] || continue
  if [ -d "$top" ]; then mkdir "/tmp/$top"; else : >"/tmp/$top"; fi
  mount --no-canonicalize --rbind "$top" "/tmp/$top"
done
if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=755 tmpfs /var/lib/xkb; fi
if [ -d /dev/shm ]; then mount -t tmpfs -o mode=1777 tmpfs /dev/shm; fi
cd "$here"
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime WINEPREFIX=/tmp/home/.wine
mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR"
# TMPDIR is left unset: every program's default, /tmp, is the private one already, and
# Debian 13's Wine 10 aborts at start (it frees the string its patched temporary-folder
# lookup got from getenv) whenever TMPDIR is set and /run/user/UID does not exist.
unset TMPDIR XAUTHORITY DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# This shell stays the namespace's first process: it reaps what the command leaves orphaned,
# and when it ends the kernel ends everything else in the namespace.
set +e
"$@"
exit $?
