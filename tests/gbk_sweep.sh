#!/bin/sh
# Compares the conversion listing of the Windows build (its code page 936)
# with the listing of the same program built with ICU, line by line.
# Usage: gbk_sweep.sh ICU_LISTING EMULATOR WINDOWS_PROGRAM
set -eu
icu=$1 emulator=$2 program=$3
got=$(mktemp)
trap 'rm -f "$got"' EXIT
$emulator "$program" | tr -d '\r' >"$got"
lines=$(wc -l <"$icu")
if [ "$lines" -lt 100000 ] || [ "$(wc -l <"$got")" -ne "$lines" ]; then
  echo "listings differ in length: ICU $lines lines, Windows $(wc -l <"$got")"
  exit 1
fi
differences=$(paste -d '\n' "$icu" "$got" |
  awk 'NR % 2 == 1 { icu = $0; next }
       $0 != icu { n++; if (n <= 20) print "ICU:     " icu "\nWindows: " $0 }
       END { print n + 0 " differences" }')
echo "$differences" | tail -n 21
case "$differences" in
  *"
0 differences") ;;
  "0 differences") ;;
  *) exit 1 ;;
esac
echo "all $lines cases agree"
