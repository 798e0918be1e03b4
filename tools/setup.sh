#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# Usage: tools/setup.sh run|test|bench
set -euo pipefail

build_packages=(cmake make g++ pkg-config libfltk1.3-dev libxft-dev libxfixes-dev fonts-dejavu-core
                libatk1.0-dev libatk-bridge2.0-dev libglib2.0-dev libdbus-1-dev)
# Testing: GoogleTest's sources (built for both platforms), the fuzzing compiler, the
# namespaces (unshare, ip), a display with a window manager and the tools that drive it,
# the Windows cross-compiler and Wine, a session bus with the accessibility stack, and the
# package checkers; a clipboard manager (xfsettingsd) and the locale sources the desktop
# tests make a locale of their own from; strace for the test that nothing is written.
test_packages=(googletest clang libclang-rt-dev iproute2 util-linux procps python3
               xvfb xauth openbox xdotool xclip wmctrl x11-utils x11-xserver-utils x11-apps
               xfce4-settings xfconf  # an XSETTINGS daemon and its settings store
               g++-mingw-w64-i686-posix wine wine32:i386
               dbus dbus-daemon dbus-bin at-spi2-core python3-pyatspi python3-gi
               orca speech-dispatcher gir1.2-gtk-3.0 gir1.2-atk-1.0 locales
               dpkg-dev file desktop-file-utils lintian appstream devscripts strace)

bench_packages=(libcurl4-openssl-dev qt6-base-dev libgtk-3-dev strace valgrind gnuplot-nox)

case "${1:-}" in
  run) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386  # Wine runs the 32-bit Windows build
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
