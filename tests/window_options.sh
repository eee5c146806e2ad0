#!/bin/sh
# The window program answers --help and --version, and refuses an unknown
# option, on a terminal without any display: before Qt is started.
# Usage: window_options.sh QALVOREN
set -u
program=$1
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d "${TMPDIR:-/tmp}/qalvoren-options.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# expect NAME STATUS STDOUT STDERR ARGUMENTS...: whole outputs compared
# (STDOUT "*" takes any non-empty output).
expect() {
  name=$1 status=$2 out=$3 err=$4
  shift 4
  "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  got=$?
  if [ "$out" = "*" ]; then
    [ -s "$work/out" ] && out=$(cat "$work/out")
  fi
  if [ "$got" != "$status" ] || [ "$(cat "$work/out")" != "$out" ] ||
    [ "$(cat "$work/err")" != "$err" ]; then
    echo "FAILED: $name: status $got (expected $status)"
    echo "  stdout: $(cat "$work/out")"
    echo "  stderr: $(cat "$work/err")"
    failed=1
  else
    echo "ok: $name"
  fi
}

expect "--version" 0 "qalvoren 1.0.0.0" "" --version
expect "--help" 0 "*" "" --help
expect "-h after a file" 0 "*" "" some-file.txt -h
expect "unknown option" 2 "" \
  "qalvoren: unknown option '--bogus' (see --help)" --bogus a.txt
expect "Qt option without its value" 2 "" \
  "qalvoren: option '-platform' needs a value" -platform
if ! "$program" --help | grep -q '^Usage: qalvoren '; then
  echo "FAILED: --help gives no usage line"
  failed=1
fi
exit "$failed"
