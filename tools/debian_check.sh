#!/usr/bin/env bash
# Tries the project as a new user of a fresh minimal Debian 12 or 13 would, and prints one
# line per step with its time: in a pristine root (tools/debian_root.sh) it installs git,
# clones this tree's last commit, runs `bash tools/run.sh` until its window shows on a
# virtual display and closes the window, then runs `bash tools/test.sh`. For Debian 13 it
# also installs the .deb built on Debian 12 (the release package) into a clean root and
# starts it until its window shows. Not part of CI: it downloads a whole system.
# Usage: tools/debian_check.sh 12|13 [--runs N] [--orca-under-load M]
#   --runs N              runs `bash tools/test.sh` N times in a row in the same root (1).
#   --orca-under-load M   then installs stress-ng in that root (for this check alone) and runs
#                         the Orca suites M times, each under `stress-ng --cpu P`, P the number
#                         of processors: what Orca says must not depend on the machine's load.
#
# The display (Xvfb with openbox) runs on this machine, as a user's desktop would be
# there before the project; its socket is bound into the root, which gets nothing but git
# by hand. Logs and the .deb of each release stay in
# ${VENDROLIX_CHECK_RESULTS:-build/debian_check}/RELEASE/; `debian_check.sh 13` takes the
# Debian 12 .deb from there, or builds it in a Debian 12 root when there is none.
# Needs root, debootstrap, and Xvfb, openbox, xdotool and wmctrl on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: $0 12|13 [--runs N] [--orca-under-load M]" >&2; exit 2; }
case "${1:-}" in
  12 | 13) release=$1 ;;
  *) usage ;;
esac
shift
runs=1 orca_runs=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage; runs=$2; shift 2 ;;
    --orca-under-load) [[ "${2:-}" =~ ^[0-9]+$ ]] || usage; orca_runs=$2; shift 2 ;;
    *) usage ;;
  esac
done
source=$PWD
all_results=${VENDROLIX_CHECK_RESULTS:-$source/build/debian_check}
results=$all_results/$release
rm -rf "$results"
mkdir -p "$results"
git bundle create "$results/tree.bundle" HEAD 2>/dev/null
echo "debian $release: checking $(git log -1 --format='%h %s' HEAD)"

# What runs inside a root. Each step prints "debian R | step | result | seconds" and keeps
# its output in /check/STEP.log (the step's name with _ for what is not a letter or digit).
cat >"$results/inside.sh" <<'EOF'
#!/bin/bash
set -u
release=$1 phase=$2
runs=${3:-1} orca_runs=${4:-0}
status=0
step() {
  local name=$1 start=$SECONDS result=ok log
  shift
  log=$(printf %s "$name" | tr -c 'a-zA-Z0-9.-' _)
  "$@" >"/check/$log.log" 2>&1 || { result="FAILED ($?)"; status=1; }
  printf 'debian %s | %s | %s | %d s\n' "$release" "$name" "$result" $((SECONDS - start)) | tee -a /check/steps
  [ "$result" = ok ]
}
apt_install() {
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}
# The window's appearance is watched from outside; /check/started tells when to start the clock.
windowed() {
  date +%s >/check/started
  env DISPLAY="$DISPLAY_FOR_CHECK" "$@"
}
case $phase in
  full)
    step "install git" apt_install git || exit 1
    step "git clone" git clone -q /check/tree.bundle /root/vendrolix || exit 1
    cd /root/vendrolix
    step "tools/run.sh, window closed" windowed bash tools/run.sh
    step "tools/test.sh" bash tools/test.sh
    for run in $(seq 2 "$runs"); do
      step "tools/test.sh, run $run of $runs" bash tools/test.sh
    done
    if [ "$orca_runs" -gt 0 ]; then
      step "install stress-ng" apt_install stress-ng
      # Every processor busy for as long as a run of the suites lasts, and no longer.
      orca_under_load() {
        local load status=0
        export VENDROLIX_SUITE=orca-load.$$.$1
        # Its figures at the end (workers, seconds of processor time) say that it ran.
        stress-ng --cpu "$(nproc)" --metrics-brief &
        load=$!
        (cd build/linux && ctest -R '^e2e_linux_orca_' -j 3 --timeout 600 --output-on-failure) || status=1
        kill "$load"
        wait "$load" || status=1
        tools/leftovers.sh "$VENDROLIX_SUITE" || status=1
        return $status
      }
      for run in $(seq "$orca_runs"); do
        step "Orca suites under stress-ng --cpu $(nproc), run $run of $orca_runs" orca_under_load "$run"
      done
    fi
    cp build/linux/vendrolix_*.deb /check/ 2>/dev/null
    # What the release gave the build and the tests.
    version() { "$@" 2>/dev/null | grep -o '[0-9][0-9.]*[0-9]' | head -1; }
    printf 'debian %s | versions | g++ %s, cmake %s, FLTK %s, clang %s, Wine %s, AppStream %s, lintian %s\n' \
      "$release" "$(version g++ -dumpfullversion)" "$(version cmake --version)" \
      "$(version dpkg-query -W -f '${Version}' libfltk1.3-dev)" "$(version clang --version)" \
      "$(version wine --version)" "$(version appstreamcli --version)" "$(version lintian --version)" |
      tee -a /check/steps
    ;;
  deb-build)
    step "install git" apt_install git || exit 1
    step "git clone" git clone -q /check/tree.bundle /root/vendrolix || exit 1
    cd /root/vendrolix
    build_deb() {
      bash tools/setup.sh run && apt_install dpkg-dev file &&
        cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DVENDROLIX_TESTS=OFF &&
        cmake --build build/linux -j 8 && (cd build/linux && cpack)
    }
    step "build the .deb" build_deb && cp build/linux/vendrolix_*.deb /check/
    ;;
  deb-install)
    step "apt-get install ./$3" apt_install "/check/$3" || exit 1
    step "vendrolix, window closed" windowed vendrolix
    ;;
esac
exit $status
EOF

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# The virtual display, on a free number, with a window manager to close windows politely.
display_pid= wm_pid= watcher_pid=
cleanup() {
  local pid
  for pid in $watcher_pid $wm_pid $display_pid; do stop "$pid"; done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$results/xvfb.log" 2>&1 &
display_pid=$!
read -r -t 30 number <&3 || { echo "Xvfb did not start"; exit 1; }
exec 3<&-
export DISPLAY=:$number
openbox >"$results/openbox.log" 2>&1 &
wm_pid=$!
until wmctrl -m >/dev/null 2>&1; do sleep 0.2; done

# Waits for the program's window, says when it showed, and closes it through the window
# manager as a user's click on its close button would.
watch_window() {
  local name=$1 id
  until [ -s "$results/started" ]; do sleep 1; done
  id=$(timeout 3600 xdotool search --sync --onlyvisible --class '^Vendrolix$' | head -1) || return 1
  printf 'debian %s | %s | window shown | %d s\n' "$release" "$name" $(($(date +%s) - $(cat "$results/started"))) |
    tee -a "$results/steps"
  wmctrl -i -c "$id"
}

in_root() {
  local which=$1 phase=$2
  shift 2
  tools/debian_root.sh run "$which" --bind "$results:/check" --bind /tmp/.X11-unix:/tmp/.X11-unix -- \
    env DISPLAY_FOR_CHECK="$DISPLAY" bash /check/inside.sh "$which" "$phase" "$@"
}

status=0
rm -f "$results/started"
watch_window "tools/run.sh" &
watcher_pid=$!
in_root "$release" full "$runs" "$orca_runs" || status=1
stop "$watcher_pid"
watcher_pid=

if [ "$release" = 13 ]; then
  deb=$(ls "$all_results"/12/vendrolix_*.deb 2>/dev/null | grep -v '~' | head -1 || true)
  if [ -z "$deb" ]; then
    echo "debian 13: no .deb from a Debian 12 check: building one in a Debian 12 root"
    results=$all_results/12-deb
    rm -rf "$results"
    mkdir -p "$results"
    cp "$all_results/13/tree.bundle" "$all_results/13/inside.sh" "$results/"
    in_root 12 deb-build || status=1
    deb=$(ls "$results"/vendrolix_*.deb 2>/dev/null | head -1 || true)
    results=$all_results/13
  fi
  if [ -n "$deb" ]; then
    cp "$deb" "$results/"
    rm -f "$results/started"
    watch_window "vendrolix (Debian 12 .deb)" &
    watcher_pid=$!
    in_root 13 deb-install "$(basename "$deb")" || status=1
    stop "$watcher_pid"
    watcher_pid=
  else
    status=1
  fi
fi
echo "debian $release: summary (logs in $results)"
cat "$results/steps"
exit $status
