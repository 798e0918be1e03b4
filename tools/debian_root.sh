#!/usr/bin/env bash
# Runs a command as root inside a minimal Debian 12 or 13 system, to try the project as a
# new user of that release would, on a machine that runs another one.
#
# Usage: tools/debian_root.sh run RELEASE [--bind HOSTDIR:ROOTDIR]... [--fresh] -- COMMAND [ARG...]
#
#   RELEASE   12 (bookworm) or 13 (trixie).
#   --bind    makes HOSTDIR visible at ROOTDIR inside (a recursive bind; ROOTDIR is made if
#             missing; writes go to HOSTDIR). May be given more than once.
#   --fresh   makes the cached root anew with debootstrap before the run.
#
# The root is made once with `debootstrap --variant=minbase`, from the archive this
# machine's apt sources name, and kept under ${VENDROLIX_ROOTS:-/var/cache/vendrolix/roots}/
# RELEASE/base, with apt sources for the release, its updates and its security archive. Each
# run then starts from that pristine root: an overlay whose upper layer is thrown away when
# the run ends, so nothing a command installs or writes (outside --bind) lasts. The .debs
# that apt downloads are kept in RELEASE/debs between runs, so that a second run does not
# download them again: each run finds them in an archive directory of its own (linked in
# before it starts, and its new ones linked back when it ends), so that runs side by side
# never wait for, or fail on, each other's lock of apt's archive directory.
#
# Inside, COMMAND runs through chroot, in an environment of its own (HOME=/root, PATH,
# LANG=C.UTF-8, TERM), with /proc, /sys, /dev (and /dev/pts), a tmpfs on /tmp, and this
# machine's resolv.conf, so apt-get works. The root is a mount point (the overlay), so that
# `unshare --mount` and the tests' namespaces work inside it.
#
# Every mount is made in a mount namespace of the run's own, and every process in a PID
# namespace of its own: when COMMAND ends, fails or is interrupted (Ctrl+C), whatever it
# started ends with it and the kernel drops its mounts, so `findmnt` on this machine never
# shows any of them. The exit status is COMMAND's (128 + the signal when it was killed).
# Needs root (CAP_SYS_ADMIN) and debootstrap.
set -euo pipefail

usage() {
  echo "usage: $0 run 12|13 [--bind HOSTDIR:ROOTDIR]... [--fresh] -- COMMAND [ARG...]" >&2
  exit 2
}

[ "${1:-}" = run ] || usage
shift
case "${1:-}" in
  12 | bookworm) release=12 codename=bookworm ;;
  13 | trixie) release=13 codename=trixie ;;
  *) usage ;;
esac
shift
binds=()
fresh=
while [ $# -gt 0 ]; do
  case "$1" in
    --bind)
      [ $# -ge 2 ] && [[ "$2" == ?*:/* ]] || usage
      host=${2%%:*}
      [ -e "$host" ] || { echo "$0: $host does not exist" >&2; exit 2; }
      binds+=("$(realpath "$host"):${2#*:}")
      shift 2
      ;;
    --fresh) fresh=1; shift ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -gt 0 ] || usage
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "$0: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

cache=${VENDROLIX_ROOTS:-/var/cache/vendrolix/roots}/$release
mkdir -p "$cache/debs/partial" "$cache/runs"

# The archive this machine installs from (deb822 sources or a one-line list), so that the
# roots are made from the same mirror; Debian's own when none is named.
mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)\/\{0,1\}$/\1/p' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
  [ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]*\/debian\)\/\{0,1\}[[:space:]].*/\2/p' \
    /etc/apt/sources.list 2>/dev/null | head -1)
  echo "${uri:-http://deb.debian.org/debian}"
}

make_base() {
  local archive new
  archive=$(mirror)
  new=$(mktemp -d "$cache/base.new.XXXXXX")
  echo "debian_root: debootstrap --variant=minbase $codename from $archive" >&2
  # debootstrap mounts /proc and /sys in the new root while it works: in a mount namespace
  # of its own, none of that outlives it, even when it fails.
  if ! unshare --mount --propagation private \
      debootstrap --variant=minbase --cache-dir="$cache/debs" "$codename" "$new" "$archive" \
      >"$cache/debootstrap.log" 2>&1; then
    tail -20 "$cache/debootstrap.log" >&2
    rm -rf "$new"
    return 1
  fi
  # The release, its point-release updates and its security archive, as the installer
  # writes them. Security updates come from the mirror's sibling, as on this machine.
  cat >"$new/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $archive
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${archive%/debian}/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  rm -f "$new/etc/apt/sources.list"
  # Packages installed inside start no services: there is no init to own them.
  printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
  chmod 755 "$new/usr/sbin/policy-rc.d"
  rm -rf "$new/var/cache/apt/archives"/*.deb
  rm -rf "$cache/base.old"
  [ -d "$cache/base" ] && mv "$cache/base" "$cache/base.old"
  mv "$new" "$cache/base"
  rm -rf "$cache/base.old"
}

# Runs share the cached root (a shared lock); making it anew waits for them (exclusive).
exec 9>"$cache/lock"
if [ -n "$fresh" ] || [ ! -d "$cache/base" ]; then
  flock -x 9
  if [ -n "$fresh" ] || [ ! -d "$cache/base" ]; then make_base; fi
fi
flock -s 9

run=$(mktemp -d "$cache/runs/run.XXXXXX")
child=
# Ctrl+C reaches every process in the run; a signal to this script alone is passed on to
# the namespaces' first process, whose end ends them all. Then the upper layer can go.
stop() {
  # unshare ignores SIGTERM while it waits; its end takes the namespaces with it.
  [ -n "$child" ] && kill -KILL "$child" 2>/dev/null
  exit "$1"
}
trap 'stop 130' INT
trap 'stop 143' TERM
trap 'stop 129' HUP
archives=$run/upper/var/cache/apt/archives
cleanup() {
  local status=$?
  if [ -n "$child" ]; then wait "$child" 2>/dev/null || true; fi
  # What this run downloaded, for the next runs (a name already there is the same package).
  find "$archives" -maxdepth 1 -name '*.deb' -exec ln -t "$cache/debs" {} + 2>/dev/null || true
  rm -rf "$run"
  exit "$status"
}
trap cleanup EXIT
mkdir "$run/upper" "$run/work" "$run/root"
mkdir -p "$archives"
find "$cache/debs" -maxdepth 1 -name '*.deb' -exec ln -t "$archives" {} +

# What runs inside the new namespaces, before chroot: the overlay, the system mounts, the
# binds. Propagation is private, so nothing reaches this machine's mount table.
inside() {
  set -e
  base=$1 run=$2
  shift 2
  root=$run/root
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  while [ "$1" != -- ]; do
    host=${1%%:*} target=$root/${1#*:}
    if [ -d "$host" ]; then mkdir -p "$target"; else mkdir -p "$(dirname "$target")"; : >>"$target"; fi
    mount --rbind "$host" "$target"
    shift
  done
  shift
  # Not exec'd: this shell stays the PID namespace's first process, which reaps orphans and
  # ignores the signals the command itself gets.
  set +e
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
  exit $?
}

export cache
# In the background so that this script's traps run at once; with the terminal's input and
# the default action on SIGINT, which a background command would otherwise ignore.
env --default-signal=INT,QUIT unshare --mount --propagation private --pid --fork --kill-child \
  bash -c "$(declare -f inside); inside \"\$@\"" inside "$cache/base" "$run" \
  "${binds[@]+"${binds[@]}"}" -- "$@" <&0 &
child=$!
status=0
wait "$child" || status=$?
child=
exit "$status"
