#!/bin/sh
# Configured without scdoc, the build goes on but installing (and so
# packaging: cpack installs first) fails, naming the package to install,
# where it once went on without manual pages.
# Usage: package_needs_scdoc.sh SOURCE_DIR GENERATOR
set -u
source_dir=$1
generator=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qalvoren-scdoc.XXXXXX")
trap 'rm -rf "$work"' EXIT

# An empty QALVOREN_SCDOC is taken as set: CMake does not look for scdoc.
if ! cmake -S "$source_dir" -B "$work/build" -G "$generator" \
  -DQALVOREN_SCDOC= -DQALVOREN_BUILD_GUI=OFF -DQALVOREN_BUILD_TESTS=OFF \
  >"$work/configure.log" 2>&1; then
  echo "FAILED: configuring without scdoc failed:"
  cat "$work/configure.log"
  exit 1
fi
failed=0
if ! grep -q "apt install scdoc" "$work/configure.log"; then
  echo "FAILED: configuring gave no warning naming scdoc"
  failed=1
fi
# The manual pages' part of the install: nothing else needs building.
if DESTDIR="$work/root" cmake -P "$work/build/docs/cmake_install.cmake" \
  >"$work/install.log" 2>&1; then
  echo "FAILED: installing without manual pages succeeded"
  failed=1
elif ! grep -q "apt install scdoc" "$work/install.log"; then
  echo "FAILED: the install's error does not name scdoc:"
  cat "$work/install.log"
  failed=1
fi
[ "$failed" = 0 ] && echo "ok: without scdoc, installing stops and names it"
exit "$failed"
