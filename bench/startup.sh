#!/usr/bin/env bash
# Start-up, on one Xvfb under openbox: the program beside a plain FLTK program that draws
# the same window (checked pixel for pixel first), a bare FLTK window, and GTK 3 and Qt 6
# windows with the same controls. Interleaved rounds, so that whatever else the machine
# does falls on every program alike; then rounds with the phase marks preloaded; then a
# few rounds held for 2 s, for memory and libraries later on.
# Usage: startup.sh BUILD_DIR OUT_DIR [NAME=PROGRAM...]   (extra programs join the rounds)
#   STARTUP_ROUNDS (60), PHASE_ROUNDS (30), HELD_ROUNDS (5)
set -euo pipefail
build=$1
out=$2
shift 2
bench=$build/bench
probe=$bench/startup_probe
mkdir -p "$out"
programs=("vendrolix=$build/vendrolix" "peer_fltk_window=$bench/peer_fltk_window"
          "peer_fltk_bare=$bench/peer_fltk_bare" "peer_gtk3=$bench/peer_gtk3" "peer_qt6=$bench/peer_qt6" "$@")

source "$(dirname "$0")/desktop.sh"

record() {  # record FILE NAME PROGRAM [PROBE OPTION...]
  local file=$1 name=$2 program=$3
  shift 3
  "$probe" "$@" "$program" 2>/dev/null |
    sed "s|^{|{\"program\": \"$name\", \"size\": $(stat -c %s "$program"), |" >>"$out/$file"
}

# The same window: pixels, size, title, class and icon (bench/report.py compares them).
: >"$out/identity.jsonl"
for name in vendrolix peer_fltk_window; do
  for entry in "${programs[@]}"; do
    [ "${entry%%=*}" = "$name" ] && record identity.jsonl "$name" "${entry#*=}" --screenshot "$out/$name.ppm"
  done
done

for entry in "${programs[@]}"; do "$probe" "${entry#*=}" >/dev/null 2>&1 || true; done  # warm the caches
: >"$out/startup.jsonl"
for _ in $(seq "${STARTUP_ROUNDS:-60}"); do
  for entry in "${programs[@]}"; do record startup.jsonl "${entry%%=*}" "${entry#*=}"; done
done
: >"$out/phases.jsonl"
for _ in $(seq "${PHASE_ROUNDS:-30}"); do
  for entry in "${programs[@]}"; do
    STARTUP_MARKS=$bench/startup_marks.so record phases.jsonl "${entry%%=*}" "${entry#*=}"
  done
done
: >"$out/held.jsonl"
for _ in $(seq "${HELD_ROUNDS:-5}"); do
  for entry in "${programs[@]}"; do record held.jsonl "${entry%%=*}" "${entry#*=}" --hold 2000; done
done
