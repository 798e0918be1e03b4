#!/usr/bin/env bash
# Builds the package, lays it into a scratch root and checks what it puts where and what
# it says: the licence, the version, the desktop entry and the AppStream entry, the icons,
# the declared dependencies, lintian's verdict, the hardening of the programs (ELF and
# PE); builds it again elsewhere and compares the bytes; then runs the installed program
# end to end, and on Windows shows that a ws2_32.dll planted beside it is ignored.
# Usage: package_check.sh BUILD_DIR (Linux .deb or Windows .zip)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/.." && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
(cd "$build" && cpack >/dev/null)
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# The one version, project()'s, that every part of both packages states; the packages'
# own is the same on Debian 12, where the release is built, and names the system elsewhere.
version=$(cached CMAKE_PROJECT_VERSION)
package_version=$(cached VENDROLIX_PACKAGE_VERSION)
echo "version: $version, package version: $package_version"
if grep -qx 'ID=debian' /etc/os-release && grep -qx 'VERSION_ID="12"' /etc/os-release; then
  [ "$package_version" = "$version" ]
else
  [[ "$package_version" == "$version~"?* ]] || { echo "a build off Debian 12 has the release's version"; exit 1; }
fi

# AppStream 1.0 (Debian 13) warns url-homepage-missing, and the project has no homepage to
# name: that one issue is taken as a note (AppStream 0.16, Debian 12's, does not raise it).
# Debian 13's lintian runs the same validator over the package and reports any of its
# findings as one tag that does not say which: that tag is left to the validator's own runs
# below, which fail on anything else.
appstream_options=(--no-net --explain)
[ "$(appstreamcli --version | sed -n 's/^AppStream version: \([0-9]*\)\..*/\1/p')" -ge 1 ] &&
  appstream_options+=(--override=url-homepage-missing=info)
lintian_options=(--fail-on error,warning)
[ "$(id -u)" -eq 0 ] && lintian_options+=(--allow-root)
lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1 &&
  lintian_options+=(--suppress-tags appstream-metadata-validation-failed)

# Reproducible: the sources copied to another folder and their file times changed, a
# clean build there gives the same bytes in each FILE (paths in the build folder).
build_again_and_compare() {
  local copy=$build/reproducible
  rm -rf "$copy"
  mkdir -p "$copy/source"
  tar -C "$source" --exclude=./.git --exclude=./build --exclude="./${build#"$source"/}" -cf - . |
    tar -C "$copy/source" -xf -
  find "$copy/source" -exec touch -h -d "2001-02-03 04:05:06" {} +
  local options=(-DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" -DVENDROLIX_TESTS=OFF)
  if [ -n "$(cached CMAKE_TOOLCHAIN_FILE)" ]; then
    options+=(-DCMAKE_TOOLCHAIN_FILE="$copy/source/cmake/$(basename "$(cached CMAKE_TOOLCHAIN_FILE)")"
              -DVENDROLIX_HOST_RESOURCE_COMPILER="$(cached VENDROLIX_HOST_RESOURCE_COMPILER)")
  fi
  cmake -S "$copy/source" -B "$copy/build" "${options[@]}" >/dev/null
  cmake --build "$copy/build" -j 4 >/dev/null
  # The copy has no history: it is given the time that cpack took from git for the first.
  local epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null ||
    sed -n 's/^set(CPACK_VENDROLIX_RELEASE_EPOCH "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")}
  (cd "$copy/build" && SOURCE_DATE_EPOCH=$epoch cpack >/dev/null)
  for file in "$@"; do
    cmp "$build/$file" "$copy/build/$file" || { echo "$file differs between two builds"; exit 1; }
  done
  echo "reproducible: $* built again in ${copy#"$build"/}/ with the sources' times changed"
  rm -rf "$copy"
}

if grep -q '^set(CPACK_GENERATOR "ZIP")' "$build/CPackConfig.cmake"; then
  (cd "$root" && cmake -E tar xf "$build/Vendrolix-$package_version-win32.zip")
  exe=$(find "$root" -name Vendrolix.exe)
  [ -n "$exe" ] || { echo "no Vendrolix.exe in the zip"; exit 1; }
  tr -d '\r' <"$(dirname "$exe")/LICENSE.txt" | cmp "$here/../LICENSE" -
  # The notices of the static link: each licence text of the libraries linked in is the one
  # Debian ships with the toolchain that built the exe, word for word.
  python3 - "$(dirname "$exe")/THIRD-PARTY-NOTICES.txt" /usr/share/doc/mingw-w64-i686-dev/copyright <<'PY'
import re, sys
notices, copyright = (open(path, newline="").read() for path in sys.argv[1:])
assert "\n" not in notices.replace("\r\n", ""), "THIRD-PARTY-NOTICES.txt has a line without CR LF"
words = lambda text: " ".join(text.split())
for licence in ("expat", "BSD-3-clause-Lockless", "ZPL-2.1", "Lucent"):
    paragraph = re.search(r"^License: %s\n((?: .*\n?)+)" % re.escape(licence), copyright, re.M).group(1)
    text = words("\n".join("" if line == " ." else line for line in paragraph.split("\n")))
    assert text in words(notices), "THIRD-PARTY-NOTICES.txt lacks the %s text Debian ships" % licence
print("THIRD-PARTY-NOTICES.txt: winpthreads (Expat, BSD-3-Clause), mingw-w64 (ZPL-2.1), gdtoa (Lucent)")
PY
  cmake -DOBJDUMP=i686-w64-mingw32-objdump -DEXE="$exe" -P "$here/check_executable.cmake"
  # The version resource's numbers and texts, and the manifest's assembly identity.
  python3 - "$exe" "$version" <<'PY'
import re, struct, sys
data = open(sys.argv[1], "rb").read()
parts = (sys.argv[2].split(".") + ["0"] * 4)[:4]
quad = ".".join(parts)
numbers = [int(p) for p in parts]
at = data.index(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO
file_ms, file_ls, product_ms, product_ls = struct.unpack("<4I", data[at + 8:at + 24])
wanted_ms, wanted_ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
assert (file_ms, file_ls) == (wanted_ms, wanted_ls), "FILEVERSION"
assert (product_ms, product_ls) == (wanted_ms, wanted_ls), "PRODUCTVERSION"
for key in ("FileVersion", "ProductVersion"):
    pattern = re.escape(key.encode("utf-16-le")) + b"(?:\0\0)+" + re.escape(quad.encode("utf-16-le")) + b"\0\0"
    assert re.search(pattern, data), key
assert re.search(rb'<assemblyIdentity type="win32" name="Vendrolix" version="%s"' % quad.encode(), data), "manifest"
print("Vendrolix.exe: version %s in FILEVERSION, PRODUCTVERSION, their texts and the manifest" % quad)
PY
  build_again_and_compare Vendrolix.exe "Vendrolix-$package_version-win32.zip"
  # The stack protector leaves no mark in a PE header (ADVAPI32 hints at it): the compile
  # commands confirm it.
  python3 - "$build/compile_commands.json" <<'PY'
import json, shlex, sys
ours = [e for e in json.load(open(sys.argv[1])) if not e["file"].startswith("/usr/")]
assert ours, "no compile commands"
for entry in ours:
    assert "-fstack-protector-strong" in shlex.split(entry["command"]), entry["file"]
print("compile commands: %d files with -fstack-protector-strong" % len(ours))
PY
  "$here/netns_run.sh" python3 -W ignore::ResourceWarning "$here/e2e/test_window.py" \
    --wine "$build/wine-template" --probe "$build/tests/win_probe.exe" --app "$exe" \
    Lookup.test_press_shows_the_answer_after_the_exact_request
  exec "$here/netns_run.sh" python3 -W ignore::ResourceWarning "$here/e2e/test_planting.py" \
    --wine "$build/wine-template" --probe "$build/tests/win_probe.exe" --app "$exe" \
    --planted-dll "$build/tests/planted/ws2_32.dll" \
    --loader "$build/tests/bare_name_loader.exe"
fi

deb=$build/vendrolix_${package_version}_$(dpkg --print-architecture).deb
# Debian's own checks: no error and no warning (its informational notes are advice).
lintian "${lintian_options[@]}" "$deb"
echo "lintian: no error, no warning"
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/vendrolix
# The licence, in Debian's machine-readable form, says what LICENSE says.
python3 - "$here/../LICENSE" "$doc/copyright" <<'PY'
import re, sys
licence, copyright = (open(path).read() for path in sys.argv[1:])
holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.M).group(1)
body = licence.split(holder, 1)[1].strip()
paragraph = re.search(r"^License: Expat\n((?: .*\n?)+)", copyright, re.M).group(1)
text = "\n".join("" if line == " ." else line[1:] for line in paragraph.rstrip("\n").split("\n"))
assert copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
assert "\nCopyright: %s\n" % holder in copyright, holder
assert text == body, "the copyright file's licence text differs from LICENSE"
print("copyright: Expat, %s" % holder)
PY
# Hardening, of every ELF file the package installs: hardening-check confirms position
# independence, the stack protector, read-only relocations and immediate binding from
# the binary itself.
elves=()
while IFS= read -r -d '' file; do
  head -c 4 "$file" | cmp -s - <(printf '\177ELF') && elves+=("$file")
done < <(find "$root" -type f -print0)
[ ${#elves[@]} -gt 0 ] || { echo "no ELF file in the package"; exit 1; }
for elf in "${elves[@]}"; do
  report=$(hardening-check "$elf" || true)
  echo "$report"
  for check in "Position Independent Executable" "Stack protected" "Read-only relocations" \
               "Immediate binding"; do
    verdict=$(sed -n "s/^ $check: //p" <<<"$report")
    case $verdict in
      yes*) continue ;;
      "no, regular shared library (ignored)") [[ $elf == *.so* ]] && continue ;;  # a plugin
    esac
    echo "${elf#"$root"}: $check: $verdict"
    exit 1
  done
done
# Stack-clash and control-flow protection and fortified calls are confirmed from the
# compile commands instead: on Debian 12 hardening-check cannot see them in the binary,
# since the C start files linked into every program lack the CET marking (so the linked
# file loses it), probes show only in functions with large frames, and calls proven safe
# at compile time stay unfortified.
python3 - "$build/compile_commands.json" <<'PY'
import json, shlex, sys
entries = json.load(open(sys.argv[1]))
wanted = {"-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection",
          "-D_FORTIFY_SOURCE=2", "-Wformat", "-Werror=format-security"}
ours = [e for e in entries if not e["file"].startswith("/usr/")]
assert ours, "no compile commands"
for entry in ours:
    flags = shlex.split(entry["command"])
    missing = wanted - set(flags)
    assert not missing, "%s is compiled without %s" % (entry["file"], " ".join(sorted(missing)))
    assert {"-O2", "-O3", "-Os"} & set(flags), "%s is compiled unoptimised: nothing gets fortified" % entry["file"]
print("compile commands: %d files with %s" % (len(ours), " ".join(sorted(wanted))))
PY
# The version in the control file, the changelog, the manual page and the metainfo.
[ "$(dpkg-deb -f "$deb" Version)" = "$package_version" ]
zcat "$doc/changelog.gz" | head -1 | grep -q "^vendrolix ($package_version) "
zcat "$root/usr/share/man/man1/vendrolix.1.gz" | grep -q "^\.TH VENDROLIX 1 \"[-0-9]*\" \"Vendrolix $version\""
grep -q "<release version=\"$version\" date=\"[-0-9]*\"/>" "$root"/usr/share/metainfo/*.metainfo.xml
echo "version $package_version in the control file and the changelog, $version in the manual page and the metainfo"
# The AppStream entry: valid on its own, and its launchable is the installed desktop entry.
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate "${appstream_options[@]}" "$metainfo"
appstreamcli validate-tree "${appstream_options[@]}" "$root"
grep -q '<launchable type="desktop-id">vendrolix.desktop</launchable>' "$metainfo"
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
# The accessibility plugin: in its private folder, its libraries declared, found there by
# the installed program.
if [ "$(sed -n 's/^VENDROLIX_A11Y:BOOL=//p' "$build/CMakeCache.txt")" = ON ]; then
  [ -f "$root/usr/lib/vendrolix/a11y/libvendrolix-a11y.so" ] || { echo "no accessibility plugin"; exit 1; }
  for library in libatk-bridge2.0-0 libatk1.0-0 libglib2.0-0 libdbus-1-3; do
    [[ "$depends" == *"$library"* ]] || { echo "Depends lacks $library"; exit 1; }
  done
  "$here/netns_run.sh" dbus-run-session -- /usr/bin/python3 -W ignore::DeprecationWarning \
    -W ignore::ImportWarning "$here/e2e/test_a11y.py" --app "$root/usr/bin/$exec_line" SwitchedOn
fi
compare=(vendrolix "$(basename "$deb")")
[ -f "$build/libvendrolix-a11y.so" ] && compare+=(libvendrolix-a11y.so)
build_again_and_compare "${compare[@]}"
exec "$here/netns_run.sh" python3 -W ignore::ResourceWarning "$here/e2e/test_window.py" \
  --app "$root/usr/bin/$exec_line" Lookup.test_press_shows_the_answer_after_the_exact_request Platform
