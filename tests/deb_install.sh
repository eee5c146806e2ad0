#!/bin/bash
# shellcheck disable=SC2016,SC2317 # the root's commands are quoted; cleanup runs from a trap
# Builds the Debian package in BUILD_DIR with cpack and installs it, with
# `apt-get install ./qalvoren_…deb`, into a fresh Debian 12 (bookworm) root
# made by debootstrap; then runs there what a user would: qalvoren-check,
# `man -w`, the bash and zsh completions, and the window (offscreen).
# Before that, lintian checks the package: any error fails the test.
#
# The root is made once and kept as a tarball in the cache folder
# ($QALVOREN_CACHE_DIR, else ~/.cache/qalvoren), so later runs start from
# a fresh copy in seconds. Needs root, debootstrap and chroot, and a Debian
# mirror ($QALVOREN_DEBIAN_MIRROR, else deb.debian.org); exits 77 (skipped)
# without them.
#
# Usage: deb_install.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
mirror=${QALVOREN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${QALVOREN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qalvoren}
root_tarball=$cache/bookworm-minbase.tar.gz

if [ "$(id -u)" -ne 0 ]; then
  echo "deb_install.sh: needs root (debootstrap, chroot); skipped"
  exit 77
fi
for tool in debootstrap chroot cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "deb_install.sh: $tool not found (Debian: debootstrap); skipped"
    exit 77
  fi
done

if ! command -v lintian >/dev/null 2>&1; then
  echo "deb_install.sh: lintian not found (Debian: lintian)" >&2
  exit 1
fi

started=$(date +%s)
elapsed() { echo "$(($(date +%s) - started)) s"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qalvoren-deb.XXXXXX")
root=$work/root
cleanup() {
  status=$?
  trap - EXIT INT TERM HUP
  if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc"; fi
  # Never past the root's own file system, whatever is left mounted.
  rm -rf --one-file-system "$work"
  echo "== $(elapsed) with removing the root"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

echo "== the package"
(cd "$build" && cpack -G DEB >"$work/cpack.log") || {
  cat "$work/cpack.log"
  exit 1
}
debs=("$build"/qalvoren_*_amd64.deb)
deb=${debs[-1]}
echo "$deb ($(elapsed))"

echo "== lintian"
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
# As root, lintian warns about that; it only reads the package.
grep -v '^running with root privileges' "$work/lintian.log" || true
if [ "$lintian_status" -ne 0 ]; then
  echo "FAILED: lintian (status $lintian_status)"
  exit 1
fi
echo "no errors ($(elapsed))"

echo "== a fresh Debian 12 root"
mkdir -p "$root"
if [ -s "$root_tarball" ]; then
  tar -C "$root" -xzf "$root_tarball"
  echo "from $root_tarball ($(elapsed))"
else
  debootstrap --variant=minbase bookworm "$root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || {
    tail -30 "$work/debootstrap.log"
    exit 1
  }
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
  rm -f "$root"/var/cache/apt/archives/*.deb
  mkdir -p "$cache"
  tar -C "$root" -czf "$root_tarball.part" . && mv "$root_tarball.part" "$root_tarball"
  echo "made with debootstrap, kept as $root_tarball ($(elapsed))"
fi

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== apt-get install ./$(basename "$deb")"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
cp "$here/completion_bash.sh" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
in_root apt-get update -q >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  exit 1
}
# Without recommended packages (fonts, Qt's GTK theme), which only make the
# install longer; man-db, bash-completion and zsh are the user's tools.
in_root apt-get install -y -q --no-install-recommends \
  "/tmp/$(basename "$deb")" man-db bash-completion zsh >>"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  exit 1
}
echo "installed ($(elapsed))"

status=0
# check NAME COMMAND...: runs COMMAND in the root, reports and counts it.
check() {
  local name=$1
  shift
  local out
  if out=$(in_root "$@" 2>&1); then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    printf '%s\n' "$out" | sed 's/^/  /'
    status=1
  fi
}

echo "== in the root"
check "qalvoren-check --version" sh -c \
  'test "$(qalvoren-check --version)" = "qalvoren-check 1.0.0.0"'
check "qalvoren --version, without a display" sh -c \
  'test "$(qalvoren --version)" = "qalvoren 1.0.0.0"'
check "qalvoren-check finds a term (exit 1)" sh -c \
  'echo 限时秒杀 | qalvoren-check >/tmp/report; test $? = 1 &&
   sed -n 8p /tmp/report | grep -qx 秒杀'
check "man -w qalvoren-check" sh -c \
  'test "$(man -w qalvoren-check)" = /usr/share/man/man1/qalvoren-check.1.gz'
check "man -w qalvoren" sh -c \
  'test "$(man -w qalvoren)" = /usr/share/man/man1/qalvoren.1.gz'
check "man -w 5 qalvoren-terms" sh -c \
  'test "$(man -w 5 qalvoren-terms)" = /usr/share/man/man5/qalvoren-terms.5.gz'
check "man qalvoren-check renders" sh -c \
  'MANWIDTH=80 man qalvoren-check 2>&1 | grep -q "EXIT STATUS"'
check "bash completion" bash /tmp/completion_bash.sh \
  /usr/share/bash-completion/completions/qalvoren-check
check "zsh finds its completion" zsh -fc \
  'autoload -Uz compinit && compinit -u -D &&
   [[ $_comps[qalvoren-check] == _qalvoren-check ]]'
check "the window starts (offscreen, stopped after 3 s)" sh -c \
  'QT_QPA_PLATFORM=offscreen timeout 3 qalvoren; test $? = 124'

exit "$status"
