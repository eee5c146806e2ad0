#!/bin/bash
# Asks the bash completion of qalvoren-check what it offers after a few
# command lines, as bash would when Tab is pressed, and compares.
#
# Usage: completion_bash.sh COMPLETION_FILE
set -u
if [ $# -ne 1 ]; then
  echo "usage: $0 COMPLETION_FILE" >&2
  exit 2
fi
# shellcheck disable=SC1090
source "$1"
if [ "$(complete -p qalvoren-check)" != \
  "complete -o bashdefault -o default -F _qalvoren_check qalvoren-check" ]; then
  echo "not registered for qalvoren-check: $(complete -p qalvoren-check)"
  exit 1
fi

status=0
# expect WANT WORD...: the words of the command line, the last one being
# completed; WANT is what is offered, space-separated.
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _qalvoren_check
  if [ "${COMPREPLY[*]}" != "$want" ]; then
    echo "[$*]: offered '${COMPREPLY[*]}', expected '$want'"
    status=1
  fi
}
expect '--encoding' qalvoren-check --enc
expect '--format --encoding --color --colour -q --quiet -l --files-with-hits -c --count --category --exclude-category --allow --allow-phrase --terms --no-builtin --fail-on --test-terms --label --files-from -0 --null --per-line -j --jobs -V --version --help -h' \
  qalvoren-check -
expect 'report json lines' qalvoren-check --format ''
expect 'General GeneralGoodsBanned' qalvoren-check --category Gen
expect 'always' qalvoren-check --color al
expect 'warning' qalvoren-check --fail-on w
expect 'utf-8 utf-16' qalvoren-check --encoding u
expect 'json' qalvoren-check --format = j
expect 'auto gbk utf-8 utf-16' qalvoren-check a.txt --encoding =
expect 'json' qalvoren-check --format=j
expect '' qalvoren-check --per-line ''  # files: readline's own
exit "$status"
