#!/usr/bin/env bash
# Runs the recipes of examples/ on real engines: a Slurm cluster of one node
# (munge, the controller and the node daemon started here on loopback ports,
# stopped at the end) and GNU parallel over two hosts reached through a
# stand-in for ssh. On 2·10^5 pairs with blank, CRLF and extreme lines, each
# recipe must give the bytes of one process for --table and --csv, in the
# file's order though the chunks finish out of order; a bad line must give
# status 1, no output file, and the message one process gives, with the line
# of the whole file.
# Usage: scale_out_test.sh RANGESTATS SOURCE_DIR
set -euo pipefail
# The daemons take descriptor 0 for a socket if it is closed (as under CI).
exec </dev/null
bin=$(realpath "$1")
examples=$(realpath "$2/examples")
for program in sbatch slurmctld slurmd munged parallel; do
  command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$program" >/dev/null ||
    { echo "scale_out_test.sh: $program is needed (apt-get install slurmctld slurmd slurm-client munge parallel)"; exit 1; }
done
ulimit -f 1048576 # KiB: no output grows past 1 GiB
work=$(mktemp -d)
chmod 755 "$work" # munged wants its socket's directory readable by all
cd "$work"
stop_daemons() {
  local pid
  for pid in slurmd.pid slurmctld.pid munge/munged.pid; do
    if [ -s "$pid" ]; then kill "$(cat "$pid")" 2>/dev/null || true; fi
  done
  sleep 1
}
trap 'stop_daemons; cd /; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The pairs: random over the whole range, a blank line every 997, CRLF every
# 7th, the extremes, signs, leading zeros and blanks every 1009th.
awk 'BEGIN {
  srand(33)
  for (i = 1; i <= 200000; i++) {
    if (i % 997 == 0) { print ""; continue }
    if (i % 1009 == 0) { print " \t+0002147483647 -2147483648\t"; continue }
    if (i % 1013 == 0) { print "-2147483648 2147483647"; continue }
    a = int(rand() * 4294967296) - 2147483648
    b = rand() < 0.5 ? a + int(rand() * 1000) : int(rand() * 4294967296) - 2147483648
    if (b > 2147483647) b = 2147483647
    printf "%d %d%s\n", a, b, (i % 7 == 0 ? "\r" : "")
  }
}' >pairs.txt
awk 'NR == 150001 { print "7 x9"; next } { print }' pairs.txt >bad.txt
for options in --table --csv; do
  timeout 120 "$bin" --all "$options" pairs.txt >"one$options"
done
expected=$(timeout 120 "$bin" --all --table bad.txt 2>&1 >/dev/null) && fail "one process took bad.txt"
[[ $expected = 'rangestats: bad.txt:150001: '* ]] || fail "one process said: $expected"

# The program as the nodes run it: chunks that come later wait less, so that
# they finish first; each chunk's index is written to finished as it ends.
cat >slow-rangestats <<EOF
#!/usr/bin/env bash
part=\${!#}
k=\$((10#\${part##*.}))
sleep "\$(((10 - k) / 5)).\$(((10 - k) % 5 * 2))"
"$bin" "\$@"
status=\$?
echo "\$k" >>"$work/finished"
exit "\$status"
EOF
chmod +x slow-rangestats
export RANGESTATS=$work/slow-rangestats CHUNK_LINES=30000 # 7 chunks

# recipe NAME COMMAND...: the bytes of one process for --table and --csv, in
# order though the chunks finished out of order; for bad.txt, status 1, no
# output, and one process's message.
recipe() {
  local name=$1 options status said
  shift
  for options in --table --csv; do
    rm -f finished
    timeout 300 "$@" pairs.txt "out$options" "$options" || fail "$name $options: status $?"
    cmp "one$options" "out$options" || fail "$name $options: not the bytes of one process"
    [ "$(wc -l <finished)" = 7 ] || fail "$name $options: $(wc -l <finished) chunks answered of 7"
    [ "$(sort -n finished)" != "$(cat finished)" ] || fail "$name $options: the chunks finished in order"
    echo "$name $options: same bytes; chunks finished in the order $(tr '\n' ' ' <finished)"
  done
  echo 'an earlier run' >out.bad
  status=0
  said=$(timeout 300 "$@" bad.txt out.bad --table 2>&1) || status=$?
  [ "$status" = 1 ] || fail "$name on bad.txt: status $status"
  if [ -e out.bad ] || [ -e out.bad.partial ] || [ -e out.bad.chunks ]; then fail "$name on bad.txt left $(ls out.bad*)"; fi
  grep -qxF "$expected" <<<"$said" || fail "$name on bad.txt said: $said"
  echo "$name on bad.txt: status 1, no output, and: $expected"
}

# A cluster of one node on loopback ports, its state in this directory.
mkdir -m 755 munge
dd if=/dev/urandom of=munge/key bs=1024 count=1 status=none
chmod 600 munge/key
munged --force --key-file=munge/key --socket="$work/munge/socket" --pid-file="$work/munge/munged.pid" \
  --log-file="$work/munge/log" --seed-file="$work/munge/seed"
port=$((20000 + RANDOM % 20000))
host=$(hostname -s)
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=rangestats
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=all Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
mkdir state spool
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
for _ in $(seq 60); do
  [ "$(sinfo -h -o %t 2>/dev/null)" = idle ] && break
  sleep 1
done
[ "$(sinfo -h -o %t)" = idle ] || { tail -n 20 slurmctld.log slurmd.log; fail "the Slurm node is not idle"; }
recipe slurm-array.sh "$examples/slurm-array.sh"

# Two hosts that a stand-in for ssh reaches on this machine; each host
# reached is written to hosts.
mkdir -p home/.parallel && touch home/.parallel/will-cite
cat >ssh <<EOF
#!/bin/sh
while [ "\${1#-}" != "\$1" ]; do shift; done
echo "\$1" >>"$work/hosts"
shift
[ "\$1" = -- ] && shift
SHELL=/bin/sh exec sh -c "\$*"
EOF
chmod +x ssh
HOME=$work/home SSH=$work/ssh recipe parallel-ssh.sh "$examples/parallel-ssh.sh" 1/nodea,1/nodeb
[ "$(sort -u hosts | tr '\n' ' ')" = 'nodea nodeb ' ] || fail "parallel reached $(sort -u hosts | tr '\n' ' ')"
echo "parallel-ssh.sh ran jobs on nodea and nodeb"
