# Sourced by the start-up scripts: one Xvfb under openbox for the rounds, DISPLAY set, both
# ended when the script exits.
exec 3< <(exec Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
xvfb=$!
read -r display <&3
export DISPLAY=:$display
ready=$(mktemp -u)
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 400); do [ -e "$ready" ] && break; sleep 0.05; done
[ -e "$ready" ] || { echo "openbox did not start" >&2; exit 1; }
