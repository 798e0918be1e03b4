#!/usr/bin/env bash
# Start-up with the accessibility layer: accessibility off and on beside the program built
# without the layer, and the time from exec until the program is on the AT-SPI desktop.
# Run by bench/measure.sh inside dbus-run-session, so that the session bus is its own.
# Usage: a11y_measure.sh BUILD_DIR PROGRAM_WITHOUT_LAYER OUT_DIR
set -euo pipefail
build=$1
plain=$2
out=$3
runs=${A11Y_ROUNDS:-60}
peer=$build/bench/peer_fltk_window  # the same window in plain FLTK, in every round
probe=$build/bench/startup_probe
program=$build/vendrolix

# A home of its own: the launcher keeps its switch in GSettings, the bridge its sockets in
# the runtime folder; services the bus starts get the same.
home=$(mktemp -d)
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export GSETTINGS_BACKEND=memory
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-send --session --type=method_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.UpdateActivationEnvironment \
  "dict:string:string:HOME,$HOME,XDG_RUNTIME_DIR,$XDG_RUNTIME_DIR,XDG_CONFIG_HOME,$XDG_CONFIG_HOME,XDG_CACHE_HOME,$XDG_CACHE_HOME,GSETTINGS_BACKEND,memory"

exec 3< <(exec Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
xvfb=$!
read -r display <&3
export DISPLAY=:$display

owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q "boolean true"
}
/usr/libexec/at-spi-bus-launcher --a11y=0 >/dev/null 2>&1 &
launcher=$!
for _ in $(seq 200); do owned && break; sleep 0.05; done
owned || { echo "the bus launcher did not start" >&2; exit 1; }

record() {  # record NAME PROGRAM [PROBE OPTION...]
  local name=$1 program=$2
  shift 2
  "$probe" "$@" "$program" 2>/dev/null | sed "s/^{/{\"program\": \"$name\", /" >>"$out/a11y.jsonl"
}

# Off: the desktop says no; the program asks and goes on.
for p in "$program" "$plain"; do "$probe" "$p" >/dev/null 2>&1 || true; done  # warm the caches
for _ in $(seq "$runs"); do
  record vendrolix_a11y_off "$program"
  record vendrolix_without_layer "$plain"
  record peer_fltk_window_a11y_off "$peer"
done
for _ in $(seq "${HELD_ROUNDS:-5}"); do  # memory and libraries 2 s after the first frame
  record held_vendrolix_a11y_off "$program" --hold 2000
done

# On, as with a screen reader running: enabled, the accessibility bus and its registry up.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
"$probe" "$program" >/dev/null 2>&1 || true
for _ in $(seq "$runs"); do
  record vendrolix_a11y_on "$program"
  record peer_fltk_window_a11y_on "$peer"
done
for _ in $(seq "${HELD_ROUNDS:-5}"); do
  record held_vendrolix_a11y_on "$program" --hold 2000
done
/usr/bin/python3 -W ignore "$(dirname "$0")/a11y_desktop_probe.py" "$runs" "$program" >>"$out/a11y_desktop.jsonl"

kill "$launcher" 2>/dev/null || true
wait "$launcher" 2>/dev/null || true
kill $xvfb 2>/dev/null || true
rm -rf "$home"
