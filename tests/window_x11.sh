#!/bin/sh
# shellcheck disable=SC2016 # wait_until conditions are quoted for eval
# Runs the window test on a private X server (Xvfb, 1024x768) under the
# openbox window manager, so that the window's outer geometry is checked
# with a real frame. Both servers are stopped on exit, whatever happens.
#
# Usage: window_x11.sh WINDOW_TEST [test arguments...]
# Needs Xvfb (xvfb), openbox and xprop (x11-utils).
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 WINDOW_TEST [arguments...]" >&2
  exit 2
fi
window_test=$1
shift

for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "window_x11.sh: $tool not found (Debian: xvfb openbox x11-utils)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qalvoren-x11.XXXXXX")
xvfb_pid=
openbox_pid=
cleanup() {
  status=$?
  trap - EXIT INT TERM HUP
  for pid in $openbox_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $openbox_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Polls `condition` (a shell command, evaluated each time, hence the single
# quotes at the calls) every 0.05 s for at most 10 s, while Xvfb lives.
wait_until() {
  tries=200
  until eval "$1" >/dev/null 2>&1; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then return 1; fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then return 1; fi
    sleep 0.05
  done
}

# Takes the first free display from :20 on. Xvfb claims a display by its
# lock file before it opens any socket, so runs started together cannot
# disturb each other; with -displayfd it writes the number once it accepts
# connections, and it exits at once if the display is taken.
display=20
while :; do
  Xvfb ":$display" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$work/display" 2>"$work/xvfb.log" </dev/null &
  xvfb_pid=$!
  if wait_until 'grep -q "[0-9]" "$work/display"'; then break; fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  display=$((display + 1))
  if [ "$display" -ge 120 ]; then
    echo "window_x11.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
done
DISPLAY=:$display
export DISPLAY

# Openbox owns _NET_SUPPORTING_WM_CHECK once it manages the screen.
HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 </dev/null &
openbox_pid=$!
if ! wait_until 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
then
  echo "window_x11.sh: openbox did not start on $DISPLAY:" >&2
  cat "$work/openbox.log" "$work/xvfb.log" >&2
  exit 1
fi

QT_QPA_PLATFORM=xcb QALVOREN_TEST_WM=openbox "$window_test" "$@" </dev/null
