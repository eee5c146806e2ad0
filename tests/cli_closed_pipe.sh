#!/usr/bin/env bash
# Windows has no SIGPIPE: when the reader of qalvoren-check's output goes
# away, the next write fails, and the program must end there, quietly,
# instead of reading the rest of its input. Runs it under the emulator
# through cli_driver (real pipes) with 16 MB on standard input and its
# output closed after 4 KiB.
# Usage: cli_closed_pipe.sh EMULATOR DRIVER WINDOWS_CHECK SOURCE_DIR
set -euo pipefail
emulator=$1 driver=$2 windows=$3 src=$4
driver=$(realpath "$driver") src=$(realpath "$src")
# Wine's drive Z: is the root of the build machine's files.
program=$(realpath "$windows")
program="Z:${program//\//\\}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
iconv -f UTF-8 -t GBK "$src/samples/sample.txt" >big.gbk
while [ "$(stat -c %s big.gbk)" -lt 16000000 ]; do
  cat big.gbk big.gbk >big.tmp && mv big.tmp big.gbk
done
cat >cases.txt <<'CASES'
case closed
stdin big.gbk
read-stdout 4096
arg --per-line
end
CASES
$emulator "$driver" cases.txt "$program"

read -r fed _ total <closed.fed
status=$(cat closed.status)
echo "the program took $fed of $total bytes of input; exit status $status"
failed=0
if [ -s closed.err ]; then
  failed=1
  echo "it wrote to standard error:"
  head -c 300 closed.err
fi
if [ "$status" = timeout ] || [ "$fed" -ge "$total" ]; then
  failed=1
  echo "it read its whole input: the write error did not end it"
fi
exit $failed
