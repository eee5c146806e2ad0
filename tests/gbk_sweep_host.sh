#!/bin/sh
# Builds the conversion listing program for the build machine, with ICU,
# and writes its listing. Used by the Windows build's sweep test.
# Usage: gbk_sweep_host.sh HOST_CXX SOURCE_DIR OUTPUT
set -eu
cxx=$1 src=$2 out=$3
program="$out.program"
# shellcheck disable=SC2046
"$cxx" -std=c++20 -O1 -I"$src/src" "$src/tests/gbk_sweep_table.cc" \
  "$src/src/text/encoding.cc" "$src/src/text/gbk_codec_icu.cc" \
  "$src/src/text/gbk_validator.cc" "$src/src/text/cpu_features.cc" \
  -o "$program" $(pkg-config --cflags --libs icu-uc)
"$program" >"$out"
