#!/usr/bin/env bash
# What Orca says of the program on Debian 13 (Orca 48, ATK 2.56): in a minimal Debian 13
# root, installs the build's and Orca's packages, builds the program, runs it beside Orca in
# a private desktop (as tests/e2e/test_orca.py does) and prints what Orca spoke at the start
# and after a press of the button, when the result is announced with the focus left there.
# Usage: tools/orca_debian13.sh   (root, as tools/debian_root.sh needs)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --inside ]; then
  exec tools/debian_root.sh run 13 --bind "$PWD:/src" -- bash /src/tools/orca_debian13.sh --inside
fi

export DEBIAN_FRONTEND=noninteractive
# Downloads of its own: other runs of the root may hold the shared cache of .debs.
mkdir -p /tmp/debs/partial
apt="apt-get -o Dir::Cache::Archives=/tmp/debs"
$apt update -q >/dev/null
$apt install -y -q --no-install-recommends cmake g++ make pkg-config libfltk1.3-dev \
  libxft-dev fonts-dejavu-core libatk-bridge2.0-dev libatk1.0-dev libglib2.0-dev libdbus-1-dev \
  orca speech-dispatcher xvfb xauth openbox xdotool x11-utils dbus dbus-daemon dbus-bin \
  at-spi2-core python3 python3-gi gir1.2-atk-1.0 iproute2 util-linux procps >/dev/null
echo "$(orca --version 2>/dev/null), ATK $(pkg-config --modversion atk)"
cmake -S /src -B /tmp/build -DCMAKE_BUILD_TYPE=Release -DVENDROLIX_TESTS=OFF >/dev/null
cmake --build /tmp/build -j "$(nproc)" --target vendrolix >/dev/null

cat >/tmp/speak.py <<'EOF'
import sys
sys.path.insert(0, "/src/tests/e2e")
import test_orca

stage = test_orca.Stage()
try:
    orca = stage.orca
    mark = orca.mark()
    app = stage.start_app(sys.argv[1])
    at, _, _ = orca.wait_speech(lambda s: s.endswith("read only text."), "the field", mark)
    print("At the start:", orca.speech_since(mark, at + 1))
    stage.desktop.key("Tab")
    mark, _, _ = orca.wait_speech(lambda s: s.startswith("Vendrolix") and "button" in s, "the button", at + 1)
    stage.desktop.key("Return")
    stage.service.wait_finished(1)
    try:
        orca.wait_speech(lambda s: test_orca.ADDRESS in s, "the address", mark + 1)
    finally:
        stage.desktop.key("shift+Tab")  # speech queued behind the result's
        end, _, _ = orca.wait_speech(lambda s: s.endswith("read only text."), "the field", mark + 1)
        print("After a press on the button, until Shift+Tab:", orca.speech_since(mark + 1, end + 1))
    app.kill()
finally:
    stage.stop()
EOF
/src/tests/netns_run.sh dbus-run-session -- python3 -W ignore /tmp/speak.py /tmp/build/vendrolix
