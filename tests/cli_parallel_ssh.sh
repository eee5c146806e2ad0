#!/usr/bin/env bash
# The README's multi-machine form run end to end: GNU parallel hands chunks
# of lines over ssh (--sshloginfile) to `qalvoren-check --per-line` on a
# worker, here a private sshd on 127.0.0.1 that this script starts and
# stops; the answers must be those of one run on the whole input.
#
#   cli_parallel_ssh.sh /abs/path/to/qalvoren-check
#
# Exits 77 (skipped) when parallel, ssh or sshd is missing or sshd cannot
# start. The system's own sshd and ~/.ssh are never touched.
set -uo pipefail

check=$1
skip() {
  echo "SKIP: $*" >&2
  exit 77
}
for tool in parallel ssh ssh-keygen /usr/sbin/sshd; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done

work=$(mktemp -d)
sshd_pid=""
cleanup() {
  if [[ -n $sshd_pid ]]; then
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || skip "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key" || skip "ssh-keygen failed"
cp "$work/client_key.pub" "$work/authorized_keys"
# sshd refuses keys in files others may write to.
chmod 700 "$work"
chmod 600 "$work/authorized_keys"
# Privilege separation wants this directory even in the foreground.
[[ -d /run/sshd ]] || mkdir -p /run/sshd 2>/dev/null

user=$(id -un)
# Writes a config for `port` and starts sshd on it in the foreground; a
# port already taken makes it exit, and the caller tries another.
start_sshd() {
  local port=$1
  cat >"$work/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
StrictModes no
AllowUsers $user
X11Forwarding no
AllowTcpForwarding no
PrintMotd no
LogLevel ERROR
EOF
  /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>>"$work/sshd.log" &
  sshd_pid=$!
}

# The worker's name stands for 127.0.0.1 on the port chosen below, so the
# login file holds nothing but the name.
write_ssh_config() {
  cat >"$work/ssh_config" <<EOF
Host qalvoren-worker
  HostName 127.0.0.1
  Port $1
  User $user
  IdentityFile $work/client_key
  IdentitiesOnly yes
  UserKnownHostsFile /dev/null
  StrictHostKeyChecking no
  LogLevel ERROR
  BatchMode yes
  ConnectTimeout 5
EOF
}
ssh_cmd="ssh -F $work/ssh_config"

port=""
for try in 0 1 2 3 4; do
  candidate=$((20000 + ($$ * 7 + try * 1013) % 40000))
  start_sshd "$candidate"
  write_ssh_config "$candidate"
  # Wait until it answers a command, or give up on this port.
  for _ in $(seq 50); do
    kill -0 "$sshd_pid" 2>/dev/null || break
    if $ssh_cmd qalvoren-worker true 2>/dev/null; then
      port=$candidate
      break
    fi
    sleep 0.1
  done
  [[ -n $port ]] && break
  kill "$sshd_pid" 2>/dev/null
  wait "$sshd_pid" 2>/dev/null
  sshd_pid=""
done
[[ -n $port ]] || skip "sshd did not start: $(tail -n 3 "$work/sshd.log" 2>/dev/null)"

# Two job slots on the one worker, so chunks run side by side as on two
# machines; parallel runs ssh as --ssh says.
echo "2/qalvoren-worker" >"$work/hosts"

# Lines of terms, innocent words and allowed-looking phrases, long enough
# for many chunks.
words=(秒杀 打折 今天 脱敏 JB 好 治疗 安全高效)
input=$work/listings.txt
for ((i = 0; i < 3000; i++)); do
  echo "${words[i % 8]}${words[(i / 8) % 8]} 第$i条"
done >"$input"

"$check" --per-line -j 1 <"$input" >"$work/single.jsonl"
single_status=$?
[[ $single_status -eq 1 ]] || {
  echo "FAIL: the single run exited $single_status" >&2
  exit 1
}

# The README's form, with the wrapper that lets only errors fail a job.
parallel --will-cite --pipe -k --block 8k --ssh "$ssh_cmd" \
  --sshloginfile "$work/hosts" \
  "sh -c '$check --per-line -j 1; [ \$? -le 1 ]'" \
  <"$input" >"$work/split.jsonl" 2>"$work/parallel.err"
parallel_status=$?
if [[ $parallel_status -ne 0 ]]; then
  echo "FAIL: parallel exited $parallel_status" >&2
  cat "$work/parallel.err" >&2
  exit 1
fi

# Within a chunk, "line" and the offsets count from the chunk's start; the
# output line's place ties it to its input line. Drop those numbers, keep
# everything else.
strip() { sed -E 's/"(line|offset)":[0-9]+//g' "$1"; }
lines_single=$(wc -l <"$work/single.jsonl")
lines_split=$(wc -l <"$work/split.jsonl")
if [[ $lines_single -ne 3000 || $lines_split -ne 3000 ]]; then
  echo "FAIL: $lines_single lines from the single run, $lines_split from parallel" >&2
  exit 1
fi
if ! diff <(strip "$work/single.jsonl") <(strip "$work/split.jsonl") >"$work/diff"; then
  echo "FAIL: parallel over ssh differs from one run:" >&2
  head -n 20 "$work/diff" >&2
  exit 1
fi
# The chunks did run apart: some line numbers start again.
restarts=$(grep -c '^{"line":1[,}]' "$work/split.jsonl")
if [[ $restarts -lt 2 ]]; then
  echo "FAIL: the input went as $restarts chunk(s), expected several" >&2
  exit 1
fi
grep -q '"hits"' "$work/split.jsonl" || {
  echo "FAIL: no hits reported" >&2
  exit 1
}
echo "ok: $lines_split lines in $restarts chunks over ssh to 127.0.0.1:$port"
