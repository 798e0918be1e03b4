#!/usr/bin/env bash
# Builds the package, lays it into a scratch root and checks what it puts where: the
# desktop entry, the icons, the declared dependencies; then runs the installed program
# end to end. Usage: package_check.sh BUILD_DIR (Linux .deb or Windows .zip)
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
(cd "$build" && cpack >/dev/null)

if ls "$build"/Vendrolix-*-win32.zip >/dev/null 2>&1; then
  (cd "$root" && cmake -E tar xf "$(ls "$build"/Vendrolix-*-win32.zip)")
  exe=$(find "$root" -name Vendrolix.exe)
  [ -n "$exe" ] || { echo "no Vendrolix.exe in the zip"; exit 1; }
  exec "$here/netns_run.sh" python3 -W ignore::ResourceWarning "$here/e2e/test_window.py" \
    --wine "$build/wine-template" --probe "$build/tests/win_probe.exe" --app "$exe" \
    Lookup.test_press_shows_the_answer_after_the_exact_request
fi

deb=$(ls "$build"/vendrolix_*.deb)
dpkg-deb -x "$deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libfltk1.3 libx11-6 libc6; do
  [[ "$depends" == *"$library"* ]] || { echo "Depends lacks $library"; exit 1; }
done
entry=$root/usr/share/applications/vendrolix.desktop
desktop-file-validate "$entry"
grep -qx 'Name=Vendrolix' "$entry"
grep -qx 'StartupWMClass=Vendrolix' "$entry"  # the window's WM_CLASS, so that docks group it
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$root/usr/bin/$exec_line" ] || { echo "Exec=$exec_line is not the installed program"; exit 1; }
python3 - "$root" <<'PY'
import struct, sys
root = sys.argv[1]
for size in (32, 48, 64, 128, 256):
    path = "%s/usr/share/icons/hicolor/%dx%d/apps/vendrolix.png" % (root, size, size)
    data = open(path, "rb").read(33)
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
    assert (width, height, depth, kind) == (size, size, 8, 6), (path, width, height, depth, kind)
print("icons: 32, 48, 64, 128, 256 px RGBA")
PY
exec "$here/netns_run.sh" python3 -W ignore::ResourceWarning "$here/e2e/test_window.py" \
  --app "$root/usr/bin/$exec_line" Lookup.test_press_shows_the_answer_after_the_exact_request Platform
