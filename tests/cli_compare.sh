#!/usr/bin/env bash
# Runs the same command lines with the build machine's qalvoren-check and
# with the Windows one (under the emulator, through cli_driver, which gives
# it real pipes), and compares output, messages and exit status byte for
# byte: the sample text in every encoding, from a file and from a pipe, in
# every form; errors; a file named in Chinese.
# Usage: cli_compare.sh HOST_CHECK EMULATOR DRIVER WINDOWS_CHECK SOURCE_DIR
set -euo pipefail
host=$1 emulator=$2 driver=$3 windows=$4 src=$5
if [ -z "$host" ]; then
  echo "QALVOREN_HOST_CHECK is not set: no build machine's qalvoren-check to"
  echo "compare with (tools/test-windows sets it)"
  exit 77
fi
host=$(realpath "$host") driver=$(realpath "$driver") src=$(realpath "$src")
# Wine's drive Z: is the root of the build machine's files.
windows_path() {
  local path
  path=$(realpath "$1")
  printf 'Z:%s' "${path//\//\\}"
}
program=$(windows_path "$windows")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir linux win adir

# The sample in every encoding, and GBK with CR LF line ends and a byte
# 0x1A (which ends text-mode input on Windows) before a term.
cp "$src/samples/sample.txt" sample.utf-8
iconv -f UTF-8 -t GBK sample.utf-8 >sample.gbk
{ printf '\357\273\277'; cat sample.utf-8; } >sample.utf-8-bom
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE sample.utf-8; } >sample.utf-16le
{ printf '\376\377'; iconv -f UTF-8 -t UTF-16BE sample.utf-8; } >sample.utf-16be
{
  sed 's/$/\r/' sample.gbk
  printf '\032'
  printf '限时秒杀\r\n' | iconv -f UTF-8 -t GBK
} >sample.crlf-gbk
cp sample.gbk 检测样本.txt
# 1.2 MB of ASCII, then GBK: a file is found to be GBK once it is read
# whole; a pipe, which cannot be read again, is first taken for UTF-8.
{ head -c 1200000 /dev/zero | tr '\0' a; cat sample.gbk; } >late.gbk

cases=cases.txt
: >"$cases"
names=()
# add NAME STDIN_FILE ARG...: runs the host's program now and lists the
# case for the driver. With STDIN_FILE, standard input is a pipe from it;
# without, an empty pipe.
add() {
  local name=$1 input=$2
  shift 2
  names+=("$name")
  set +e
  if [ -n "$input" ]; then
    # shellcheck disable=SC2002 # a pipe, not the file, on standard input
    cat "$input" | "$host" "$@" >"linux/$name.out" 2>"linux/$name.err"
  else
    : | "$host" "$@" >"linux/$name.out" 2>"linux/$name.err"
  fi
  echo $? >"linux/$name.status"
  set -e
  {
    echo "case win/$name"
    [ -z "$input" ] || echo "stdin $input"
    for arg in "$@"; do echo "arg $arg"; done
    echo end
  } >>"$cases"
}

for encoding in gbk utf-8 utf-8-bom utf-16le utf-16be crlf-gbk; do
  for form in report json per-line; do
    case $form in
      report) options=() ;;
      json) options=(--format json) ;;
      per-line) options=(--per-line) ;;
    esac
    add "$encoding-$form-file" "" "${options[@]}" "sample.$encoding"
    add "$encoding-$form-pipe" "sample.$encoding" "${options[@]}"
  done
done
add late-gbk-file "" --format json late.gbk
add late-gbk-pipe late.gbk --format json
add missing-file "" missing.txt
add directory "" adir
add unknown-option "" --bogus sample.gbk
add bad-format "" --format xml sample.gbk
add forced-encoding-does-not-fit "" --encoding utf-8 sample.gbk
add slash-is-a-file-not-an-option "" /help
add several-files-and-a-missing-one "" sample.gbk missing.txt sample.utf-16le
add chinese-name-json "" --format json 检测样本.txt
add chinese-name-report "" 检测样本.txt sample.utf-8
add chinese-name-missing "" 不存在.txt
add version "" --version
add help "" --help

start=$(date +%s%N)
$emulator "$driver" "$cases" "$program"
echo "ran ${#names[@]} cases under the emulator in" \
  "$((($(date +%s%N) - start) / 1000000)) ms"

failed=0
for name in "${names[@]}"; do
  for part in out err status; do
    if ! cmp -s "linux/$name.$part" "win/$name.$part"; then
      failed=1
      echo "DIFFERENT $name ($part): host, then Windows"
      diff <(od -c "linux/$name.$part") <(od -c "win/$name.$part") |
        head -n 12 || true
    fi
  done
done

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "all ${#names[@]} cases agree byte for byte"
