#!/bin/sh
# Validates the desktop entry and the AppStream metainfo: both validators
# must pass without a single remark, pedantic ones included. Exits 77
# (skipped) when a validator is not installed (Debian: desktop-file-utils,
# appstream).
#
# Usage: desktop_files.sh DESKTOP_FILE METAINFO_FILE
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 DESKTOP_FILE METAINFO_FILE" >&2
  exit 2
fi

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "desktop_files.sh: $tool not found (Debian: desktop-file-utils appstream); skipped"
    exit 77
  fi
done

status=0
# desktop-file-validate prints only its complaints.
out=$(desktop-file-validate "$1" 2>&1) || status=1
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  status=1
fi
# appstreamcli lists each remark as a line starting with its severity.
out=$(appstreamcli validate --no-net --pedantic --no-color "$2" 2>&1) ||
  status=1
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -q '^[EWIP]: '; then status=1; fi
exit "$status"
