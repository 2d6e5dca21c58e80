#!/usr/bin/env bash
# Runs the recipes of examples/ on real engines: a Slurm cluster of one node
# (munge, the controller and the node daemon started here on loopback ports,
# stopped at the end) and GNU parallel over hosts reached through a stand-in
# for ssh. On 2·10^5 pairs with blank, CRLF and extreme lines, each recipe
# must give the bytes of one process for --table and --csv, in the file's
# order though the parts finish out of order; a bad line must give status 1,
# no output file, and the message one process gives, with the line of the
# whole file. Then a table of faults, through each recipe where it applies:
# a missing input, a bad CHUNK_LINES, a file-size limit, OUT = PAIRS, a
# WORK that holds a file, two runs on one OUT, a killed task and a resume
# that answers only it, --keep-going, a path with a space; on Slurm a node
# that is down, too many parts, a submission that returns at once; on
# parallel a host that is down and one with another version.
# Usage: scale_out_test.sh RANGESTATS SOURCE_DIR slurm|parallel
# Where slurmd cannot start (a container without a cgroup file system), the
# Slurm half says slurmd's reason and exits 77, skipped.
set -euo pipefail
# The daemons take descriptor 0 for a socket if it is closed (as under CI).
exec </dev/null
bin=$(realpath "$1")
examples=$(realpath "$2/examples")
engine=$3
case $engine in
  slurm) programs='sbatch slurmctld slurmd munged' packages='slurmctld slurmd slurm-client munge' ;;
  parallel) programs=parallel packages=parallel ;;
  *) echo "scale_out_test.sh: slurm or parallel, not '$engine'"; exit 2 ;;
esac
for program in $programs; do
  command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$program" >/dev/null ||
    { echo "scale_out_test.sh: $program is needed (apt-get install $packages)"; exit 1; }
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
# Lines that read otherwise at the start of a file: a part that starts with
# them is read as the middle of the file, as one process reads them.
awk 'NR == 30001 { printf "\357\273\277" } NR == 60001 { print "lo hi"; next } { print }' pairs.txt >marked.txt
midfile=$(timeout 120 "$bin" --all --table -k marked.txt 2>&1 >/dev/null) && fail "one process took marked.txt"
for options in --table --csv; do
  timeout 120 "$bin" --all "$options" pairs.txt >"one$options"
done
expected=$(timeout 120 "$bin" --all --table bad.txt 2>&1 >/dev/null) && fail "one process took bad.txt"
[[ $expected = 'rangestats: bad.txt:150001: '* ]] || fail "one process said: $expected"

# The program as the nodes run it: with HOLD_FIRST=N, part 0 waits until N
# other parts have finished, so that the parts finish out of order however
# loaded the machine is; each part's index is written to finished as it
# ends. The part FAIL_PART names is killed, once (the file killed says so);
# the part SLOW_PART names makes the file held, then waits until the file
# release is made. With a list, KILL_TASK_AT kills the task itself as it
# comes to that file, once.
cat >slow-rangestats <<EOF
#!/usr/bin/env bash
[ "\$1" = --version ] && exec "$bin" --version
k=\$PART_INDEX
if [ "\$k" = "\${FAIL_PART:-}" ] && [ ! -e "$work/killed" ]; then touch "$work/killed"; kill -9 \$\$; fi
if [ "\$k" = "\${KILL_TASK_AT:-}" ] && [ ! -e "$work/killed" ]; then touch "$work/killed"; kill -9 \$PPID \$\$; fi
if [ "\$k" = "\${SLOW_PART:-}" ]; then
  touch "$work/held"
  while [ ! -e "$work/release" ]; do sleep 0.1; done
fi
if [ "\$k" = 0 ] && [ -n "\${HOLD_FIRST:-}" ]; then
  for _ in \$(seq 2400); do
    [ "\$(cat "$work/finished" 2>/dev/null | wc -l)" -ge "\$HOLD_FIRST" ] && break
    sleep 0.1
  done
fi
"$bin" "\$@"
status=\$?
echo "\$k" >>"$work/finished"
exit "\$status"
EOF
chmod +x slow-rangestats
export RANGESTATS=$work/slow-rangestats CHUNK_LINES=30000 # 7 chunks

# recipe NAME COMMAND...: the bytes of one process for --table and --csv, in
# order though the parts finished out of order; for bad.txt, status 1, no
# output, and one process's message.
recipe() {
  local name=$1 options status said
  shift
  for options in --table --csv; do
    rm -f finished
    HOLD_FIRST=6 timeout 300 "$@" pairs.txt "out$options" "$options" || fail "$name $options: status $?"
    cmp "one$options" "out$options" || fail "$name $options: not the bytes of one process"
    [ "$(wc -l <finished)" = 7 ] || fail "$name $options: $(wc -l <finished) parts answered of 7"
    [ "$(tail -n 1 finished)" = 0 ] || fail "$name $options: part 0 did not finish last"
    echo "$name $options: same bytes; parts finished in the order $(tr '\n' ' ' <finished)"
  done
  leftover
  echo 'an earlier run' >out.bad
  status=0
  said=$(timeout 300 "$@" bad.txt out.bad --table 2>&1) || status=$?
  [ "$status" = 1 ] || fail "$name on bad.txt: status $status"
  # The earlier OUT is kept as it was; nothing of this run is left beside it.
  [ "$(cat out.bad)" = 'an earlier run' ] || fail "$name on bad.txt did not keep the earlier OUT"
  if [ -e out.bad.partial ] || [ -e out.bad.lock ]; then fail "$name on bad.txt left $(ls -d out.bad*)"; fi
  rm -f out.bad
  grep -qxF "$expected" <<<"$said" || fail "$name on bad.txt said: $said"
  grep -q "RESUME=" <<<"$said" || fail "$name on bad.txt gave no resume: $said"
  rm -rf rangestats-work.*
  echo "$name on bad.txt: status 1, no output, and: $expected"
}

# No work space nor lock is left after a run that succeeded.
leftover() {
  local left
  left=$(find . -maxdepth 2 \( -name 'rangestats-work.*' -o -name '*.lock' \) ! -path './munge/*' | head -n 3)
  [ -z "$left" ] || fail "left behind: $left"
}

# expect NAME STATUS COMMAND...: runs the command under a time limit and
# checks its status; its messages in said.
expect() {
  local name=$1 want=$2 status=0 start=$SECONDS
  shift 2
  said=$(timeout 300 "$@" 2>&1) || status=$?
  echo "  $name: $((SECONDS - start)) s"
  [ "$status" = "$want" ] || fail "$name: status $status, not $want: $said"
}

# lists NAME COMMAND...: a list of files, as data lies at scale: 20 parts
# of the pairs, every third compressed, a task a file and 7 a task; a CSV
# file with a header in three parts, one CRLF and one with a byte-order
# mark; each as one process answers them all. A bad file in a task of 3:
# its own name and line, as one process says them; once fixed, a resume
# answers it alone.
lists() {
  local name=$1 one resume answered changed edited
  shift
  rm -rf lists && mkdir lists
  split -n l/20 -d -a 2 pairs.txt lists/part-
  for f in lists/part-*[0369]; do gzip "$f"; done
  printf '%s\n' lists/part-* >parts.list
  expect "$name, a list of 20 files" 0 "$@" --manifest=parts.list l1 --table
  timeout 120 "$bin" --all --table $(cat parts.list) | cmp -s - l1 || fail "$name, a list of files: not the bytes of one process"
  FILES_PER_TASK=7 expect "$name, a list of 20 files in tasks of 7" 0 "$@" --manifest=parts.list l8 --table
  cmp -s l1 l8 || fail "$name, a list in tasks of 7: not the bytes of one process"
  for v in 0 x; do
    FILES_PER_TASK=$v expect "$name, FILES_PER_TASK='$v'" 2 "$@" --manifest=parts.list l8 --table
  done
  FILES_PER_TASK=2 expect "$name, FILES_PER_TASK for one file" 2 "$@" pairs.txt l8 --table
  grep -q 'FILES_PER_TASK is for a list of files' <<<"$said" || fail "$name, FILES_PER_TASK for one file: $said"
  rm -f l8
  awk 'NF == 2 { print ++n "," $1 "," $2 } n == 3000 { exit }' pairs.txt | tr -d '\r' >lists/rows
  { echo 'id,start,end'; sed -n 1,1000p lists/rows; } >lists/a.csv
  { printf '\357\273\277id,start,end\n'; sed -n 1001,2000p lists/rows; } >lists/b.csv
  { echo 'id,start,end'; sed -n 2001,3000p lists/rows; } | sed 's/$/\r/' >lists/c.csv
  printf '%s\n' lists/a.csv lists/b.csv lists/c.csv >csv.list
  expect "$name, a list of CSV files" 0 "$@" --manifest=csv.list l2 --from-csv --csv
  timeout 120 "$bin" --all --from-csv --csv lists/a.csv lists/b.csv lists/c.csv | cmp -s - l2 ||
    fail "$name, a list of CSV files: not the bytes of one process"
  # The files named on the command line, as a list of them; one missing.
  expect "$name, several files named" 0 "$@" lists/a.csv lists/b.csv lists/c.csv l5 --from-csv --csv
  cmp -s l2 l5 || fail "$name, several files named: not the bytes of a list of them"
  expect "$name, several files named, one missing" 1 "$@" lists/a.csv lists/nosuch.csv l6 --from-csv --csv
  [ ! -e l6 ] && grep -q 'lists/nosuch.csv: not a readable file' <<<"$said" ||
    fail "$name, several files named, one missing: $said"
  # A bad one among them, fixed, then the printed resume: the same answers.
  cp lists/b.csv lists/b.good
  sed '3s/.*/7,x,9/' lists/b.good >lists/b.csv
  expect "$name, several files named, a bad one" 1 "$@" lists/a.csv lists/b.csv l7 --from-csv --csv
  resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
  [ ! -e l7 ] && [ -d "$resume" ] && grep -q 'lists/b.csv:3: ' <<<"$said" || fail "$name, several files named, a bad one: $said"
  mv lists/b.good lists/b.csv
  RESUME=$resume expect "$name, several files named, resumed after the fix" 0 "$@" lists/a.csv lists/b.csv l7 --from-csv --csv
  timeout 120 "$bin" --all --from-csv --csv lists/a.csv lists/b.csv | cmp -s - l7 ||
    fail "$name, several files named, resumed: not the bytes of one process"
  rm -f l5 l7
  # One output a file, in a folder: each the bytes of one process on that
  # file; two files of one name are refused before anything runs.
  mkdir each
  expect "$name, one output a file" 0 "$@" --manifest=csv.list --each-in=each --from-csv --csv
  for one in a b c; do
    timeout 120 "$bin" --all --from-csv --csv "lists/$one.csv" | cmp -s - "each/$one.csv.out" ||
      fail "$name, one output a file: each/$one.csv.out is not the bytes of one process on lists/$one.csv"
  done
  [ "$(ls each | tr '\n' ' ')" = "a.csv.out b.csv.out c.csv.out " ] || fail "$name, one output a file: each holds $(ls each)"
  mkdir lists/again && cp lists/b.csv lists/again/b.csv
  printf '%s\n' lists/a.csv lists/b.csv lists/again/b.csv >twice.list
  expect "$name, two files of one name into one folder" 1 "$@" --manifest=twice.list --each-in=each --from-csv --csv
  grep -q 'two files would both be answered into .*/each/b.csv.out' <<<"$said" || fail "$name, two files of one name: $said"
  rm -rf each lists/again twice.list
  cp lists/part-04 lists/good-04
  awk 'NR == 5 { print "5 x"; next } { print }' lists/good-04 >lists/part-04
  one=$(timeout 120 "$bin" --all --table $(cat parts.list) 2>&1 >/dev/null) && fail "one process took the bad list"
  # In tasks of 3 files: the task of the bad file answers the others it
  # holds, and a resume answers none of them again.
  rm -f finished
  FILES_PER_TASK=3 expect "$name, a bad file in a list" 1 "$@" --manifest=parts.list l3 --table
  grep -qxF "${one%%$'\n'*}" <<<"$said" && [ ! -e l3 ] || fail "$name, a bad file in a list said: $said, not: $one"
  resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
  # Those answered are kept but one that changed since: the resume answers
  # 4, the changed one, and any that the engine did not start after 4
  # failed, each once.
  answered=$(grep -lx 0 "$resume"/part.*.status | sed 's/.*part\.0*\([0-9]\)/\1/; s/\.status//')
  grep -qx 3 <<<"$answered" && grep -qx 5 <<<"$answered" && grep -q 'FILES_PER_TASK=3 ' <<<"$said" ||
    fail "$name, a bad file in a task of 3: files $(tr '\n' ' ' <<<"$answered")answered: $said"
  changed=$(grep -vx 4 <<<"$answered" | head -n 1)
  edited=$(sed -n "$((changed + 1))p" parts.list)
  case $edited in *.gz) echo '1 2' | gzip >>"$edited" ;; *) echo '1 2' >>"$edited" ;; esac
  cp lists/good-04 lists/part-04
  timeout 120 "$bin" --all --table $(cat parts.list) >l4 || fail "one process did not take the fixed list"
  rm -f finished
  RESUME=$resume FILES_PER_TASK=3 expect "$name, the resume after the fix" 0 "$@" --manifest=parts.list l3 --table
  [ "$( (grep -vx "$changed" <<<"$answered"; cat finished) | grep . | sort -n | tr '\n' ' ')" = "$(seq 0 19 | tr '\n' ' ')" ] &&
    grep -qx 4 finished && grep -qx "$changed" finished && cmp -s l3 l4 ||
    fail "$name, the resume answered $(tr '\n' ' ' <finished) after $answered, $changed changed: $said"
  # A task of 3 files killed at its second: that one failed, the third
  # was never begun.
  rm -f killed
  FILES_PER_TASK=3 KILL_TASK_AT=4 RETRIES=1 expect "$name, a task killed at its second file" 1 "$@" --manifest=parts.list l9 --table
  resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
  [ ! -e "$resume/part.000005.status" ] && grep -q 'files not answered (1 failed, [0-9]* not started)' <<<"$said" ||
    fail "$name, a task killed at its second file: $said"
  rm -rf "$resume" lists parts.list csv.list l1 l2 l3 l4
  leftover
}

# faults NAME COMMAND...: the table of faults that both recipes must meet.
faults() {
  local name=$1 v resume answered
  shift
  expect "$name, a missing input" 1 "$@" nosuch.txt f1 --table
  [ ! -e f1 ] && grep -q 'nosuch.txt: not a readable file' <<<"$said" || fail "$name, a missing input: $said"
  for v in abc -1 0 1.5 ' 5'; do
    CHUNK_LINES=$v expect "$name, CHUNK_LINES='$v'" 2 "$@" pairs.txt f2 --table
    [ ! -e f2 ] || fail "$name, CHUNK_LINES='$v' wrote f2"
  done
  expect "$name, a file-size limit" 1 bash -c 'ulimit -f 2000; exec "$@"' limit "$@" pairs.txt f3 --table
  [ ! -e f3 ] || fail "$name, a file-size limit: f3 written"
  rm -rf rangestats-work.*
  cp pairs.txt same.txt
  expect "$name, OUT = PAIRS" 1 "$@" same.txt same.txt --table
  cmp -s same.txt pairs.txt && grep -q 'is PAIRS itself' <<<"$said" || fail "$name, OUT = PAIRS: $said"
  mkdir -p w && echo mine >w/keep
  WORK=w expect "$name, WORK holding a file, a bad line" 1 "$@" bad.txt f5 --table
  WORK=w expect "$name, WORK holding a file" 0 "$@" pairs.txt f5 --table
  [ "$(cat w/keep)" = mine ] && cmp -s f5 one--table || fail "$name: WORK's file or the answers lost"
  rm -rf w/rangestats-work.* f5
  # Two runs on one OUT: the second is refused while the first runs.
  "$@" pairs.txt f6 --table 2>/dev/null &
  # Waits for the first to hold the lock, however long a loaded machine takes.
  while [ ! -e f6.lock/owner ]; do
    kill -0 $! 2>/dev/null || fail "$name: the first of two runs ended before it was seen holding the lock"
    sleep 0.1
  done
  expect "$name, a second run on one OUT" 1 "$@" pairs.txt f6 --csv
  grep -q 'f6 is being written by' <<<"$said" || fail "$name, a second run: $said"
  wait $! || fail "$name, the first of two runs failed"
  cmp -s f6 one--table || fail "$name, the first of two runs: not the bytes of one process"
  # A task killed, then a resume that answers it alone.
  rm -f killed finished
  FAIL_PART=3 RETRIES=1 expect "$name, a killed task" 1 "$@" pairs.txt f7 --csv
  resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
  [ ! -e f7 ] && [ -d "$resume" ] || fail "$name, a killed task: $said"
  # The resume answers the parts without an answer: 3, and those that the
  # engine did not start after it failed.
  answered=$(grep -lx 0 "$resume"/part.*.status | sed 's/.*part\.0*\([0-9]\)\.status/\1/' | sort -n | tr '\n' ' ')
  [[ " $answered" != *" 3 "* ]] || fail "$name, a killed task: part 3 has an answer"
  rm -f finished
  RESUME=$resume expect "$name, the resume" 0 "$@" pairs.txt f7 --csv
  [ "$( (echo "$answered" | tr ' ' '\n'; cat finished) | grep . | sort -n | tr '\n' ' ')" = '0 1 2 3 4 5 6 ' ] &&
    cmp -s f7 one--csv && [ ! -e "$resume" ] ||
    fail "$name, the resume answered parts $(tr '\n' ' ' <finished) after $answered: $said"
  # --keep-going: as one process, every good line answered and OUT written.
  expect "$name, --keep-going" 1 "$@" bad.txt f8 --table -k
  timeout 120 "$bin" --all --table -k bad.txt >one-k 2>one-k.err && fail "one process took bad.txt"
  cmp -s f8 one-k && [ "$said" = "$(cat one-k.err)" ] || fail "$name, --keep-going said: $said"
  # A byte-order mark and a word at the first lines of parts: one process's messages.
  expect "$name, marks at a part's first line" 1 "$@" marked.txt f9 --table -k
  [ "$said" = "$midfile" ] || fail "$name, marks at a part's first line said: $said, not: $midfile"
  lists "$name" "$@"
  rm -f f9
  # A change in place with its time put back is seen, and the resume refused with what to do.
  rm -f killed
  cp pairs.txt edited.txt
  FAIL_PART=2 RETRIES=1 expect "$name, a killed task before an edit" 1 "$@" edited.txt f10 --table
  resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
  when=$(stat -c %y edited.txt)
  printf 9 | dd of=edited.txt bs=1 seek=100 conv=notrunc status=none
  touch -d "$when" edited.txt
  RESUME=$resume expect "$name, a resume after an edit in place" 1 "$@" edited.txt f10 --table
  grep -q 'has changed since' <<<"$said" && grep -q "rm -r " <<<"$said" || fail "$name, an edit in place: $said"
  rm -rf "$resume" edited.txt
  # The printed resume, run as it is printed, with CHUNK_LINES of its own.
  rm -f killed
  FAIL_PART=1 RETRIES=1 expect "$name, a killed task" 1 "$@" pairs.txt f11 --table
  grep -q 'parts not answered (1 failed, ' <<<"$said" || fail "$name, a killed task: the count of failed parts: $said"
  printed=$(grep -o 'RESUME=.*' <<<"$said" | tail -n 1)
  expect "$name, the resume as printed" 0 env -u CHUNK_LINES bash -c "$printed"
  cmp -s f11 one--table || fail "$name, the resume as printed: not the bytes of one process"
  rm -f f11
  # A resume while the run it resumes goes on is refused; the run's answers stand.
  rm -f release
  SLOW_PART=2 "$@" pairs.txt f12 --table >/dev/null 2>&1 &
  while ! grep -q 'work space' f12.lock/owner 2>/dev/null; do
    kill -0 $! 2>/dev/null || fail "$name: the run to resume ended before it named its work space"
    sleep 0.1
  done
  live=$(sed -n 's/.*work space //p' f12.lock/owner)
  RESUME=$live expect "$name, a resume while the run goes on" 1 "$@" pairs.txt f12 --table
  grep -q 'f12 is being written by' <<<"$said" || fail "$name, a resume while the run goes on: $said"
  touch release
  wait $! || fail "$name: the run that was to be resumed failed"
  cmp -s f12 one--table || fail "$name: the run that was to be resumed: not the bytes of one process"
  rm -f f12 release
  # A late task of a run that failed, held while a resume joins: it never
  # empties the part that it answers again.
  rm -f killed release held
  FAIL_PART=3 RETRIES=1 expect "$name, a killed task before a late one" 1 "$@" pairs.txt f15 --table
  resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
  SLOW_PART=0 "$resume/task.sh" 0 >/dev/null 2>&1 &
  for _ in $(seq 3000); do [ -e held ] && break; sleep 0.1; done
  [ -e held ] || fail "$name: the late task did not begin"
  RESUME=$resume expect "$name, a resume beside a late task" 0 "$@" pairs.txt f15 --table
  cmp -s f15 one--table || fail "$name, a resume beside a late task: not the bytes of one process"
  touch release
  wait $! || true  # its work space is gone
  rm -f f15 release held
  # A work space on a file system too small for the answers: refused before
  # anything runs, and nothing left in it.
  mkdir -p small
  if mount -t tmpfs -o size=2m tmpfs small 2>/dev/null; then
    rm -f finished
    WORK=small expect "$name, a small work space" 1 "$@" pairs.txt f14 --table
    grep -q 'No space left on device' <<<"$said" && [ -z "$(ls small)" ] && [ ! -e f14 ] && [ ! -s finished ] ||
      fail "$name, a small work space: $said; left: $(ls small)"
    umount small
  else
    echo "  $name, a small work space: skipped (no tmpfs can be mounted here)"
  fi
  rmdir small
  # Paths with a space and quotes.
  mkdir -p "a dir"
  cp pairs.txt "a dir/p q.txt"
  expect "$name, a path with a space" 0 "$@" "a dir/p q.txt" "a dir/o 'x'.txt" --table
  cmp -s "a dir/o 'x'.txt" one--table || fail "$name, a path with a space"
  rm -rf "a dir" f6 f7 f8 one-k*
  leftover
  echo "$name: the table of faults met"
}

if [ "$engine" = slurm ]; then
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
NodeName=$host NodeAddr=127.0.0.1 CPUs=16 State=UNKNOWN
PartitionName=all Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
mkdir state spool
slurmctld -f "$SLURM_CONF"
# slurmd's reason when it cannot run here, and the test is skipped.
cannot_run_slurmd() {
  echo "SKIP: slurmd cannot run on this machine; its log says:"
  grep -iE 'error|fatal' slurmd.log 2>/dev/null | tail -n 5 | sed 's/^/  /'
  exit 77
}
slurmd -f "$SLURM_CONF" || cannot_run_slurmd
for _ in $(seq 300); do  # under load the node takes its time to register
  [ "$(sinfo -h -o %t 2>/dev/null)" = idle ] && break
  { [ -s slurmd.pid ] && kill -0 "$(cat slurmd.pid)" 2>/dev/null; } || { sleep 2; [ -s slurmd.pid ] && kill -0 "$(cat slurmd.pid)" 2>/dev/null; } || cannot_run_slurmd
  sleep 1
done
[ "$(sinfo -h -o %t)" = idle ] || { tail -n 20 slurmctld.log slurmd.log; fail "the Slurm node is not idle"; }
recipe slurm-array.sh "$examples/slurm-array.sh"
faults slurm-array.sh "$examples/slurm-array.sh"
# Too many parts for the array: refused before anything is submitted.
CHUNK_LINES=100 expect "slurm-array.sh, too many parts" 1 "$examples/slurm-array.sh" pairs.txt s1 --table
grep -q "2000 parts, where at most 1001 can be answered: CHUNK_LINES=200 or more" <<<"$said" || fail "too many parts: $said"
for _ in $(seq 1002); do echo pairs.txt; done >many.list
expect "slurm-array.sh, too many files" 1 "$examples/slurm-array.sh" --manifest=many.list s1 --table
grep -q "1002 files in tasks of 1, where at most 1001 tasks can run: FILES_PER_TASK=2 or more" <<<"$said" || fail "too many files: $said"
rm -f many.list
leftover
# A node that is down: the wait gives up, the array is cancelled, and a
# resume on a node that is up again answers the rest.
scontrol update nodename="$host" state=drain reason=test
WAIT_LIMIT=3 expect "slurm-array.sh, a node down" 1 "$examples/slurm-array.sh" pairs.txt s2 --table
grep -q "was not done after 3 s" <<<"$said" || fail "a node down: $said"
scontrol update nodename="$host" state=resume
resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
RESUME=$resume expect "slurm-array.sh, resumed on a node up" 0 "$examples/slurm-array.sh" pairs.txt s2 --table
cmp -s s2 one--table || fail "resumed after a node was down: not the bytes of one process"
# A submission that returns at once, with a join job that runs after the array.
SUBMIT_ONLY=1 expect "slurm-array.sh, SUBMIT_ONLY" 0 "$examples/slurm-array.sh" pairs.txt s3 --csv
[[ $said = 'array '[0-9]*', join '[0-9]*:* ]] || fail "SUBMIT_ONLY said: $said"
for _ in $(seq 300); do [ -z "$(squeue -h)" ] && break; sleep 1; done
cmp -s s3 one--csv || fail "SUBMIT_ONLY: not the bytes of one process"
leftover
# SUBMIT_ONLY with a task that fails: the reporter says it in join.log and
# frees the lock, and the resume printed at the submission answers the rest.
rm -f killed
FAIL_PART=3 SUBMIT_ONLY=1 expect "slurm-array.sh, SUBMIT_ONLY with a failed task" 0 "$examples/slurm-array.sh" pairs.txt s4 --table
printed=$(grep -o 'RESUME=.*' <<<"$said" | sed 's/)$//')
resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
for _ in $(seq 300); do [ -z "$(squeue -h)" ] && break; sleep 1; done
grep -q 'part 3 of .* not answered\|parts not answered' "$resume/join.log" && [ ! -e s4.lock ] && [ ! -e s4 ] ||
  fail "SUBMIT_ONLY with a failed task: join.log: $(cat "$resume/join.log" 2>&1); lock: $(cat s4.lock/owner 2>&1)"
expect "slurm-array.sh, the resume printed at the submission" 0 env -u CHUNK_LINES bash -c "$printed"
cmp -s s4 one--table || fail "SUBMIT_ONLY with a failed task, resumed: not the bytes of one process"
# A resume of a run whose array is still pending or running is refused.
rm -f release
SLOW_PART=1 SUBMIT_ONLY=1 expect "slurm-array.sh, SUBMIT_ONLY with a slow task" 0 "$examples/slurm-array.sh" pairs.txt s5 --table
resume=$(sed -n 's/.*RESUME=\([^ ]*\) .*/\1/p' <<<"$said")
RESUME=$resume expect "slurm-array.sh, a resume during the array" 1 "$examples/slurm-array.sh" pairs.txt s5 --table
grep -q 's5 is being written by job \|is still' <<<"$said" || fail "a resume during the array: $said"
touch release
for _ in $(seq 300); do [ -z "$(squeue -h)" ] && break; sleep 1; done
cmp -s s5 one--table || fail "SUBMIT_ONLY with a slow task: not the bytes of one process"
rm -f release s4 s5
# A % in the work space's path, which sbatch's names would expand.
mkdir -p 'w%x'
WORK='w%x' expect "slurm-array.sh, a % in the path" 0 "$examples/slurm-array.sh" pairs.txt s6 --table
cmp -s s6 one--table || fail "a % in the path: $said"
rm -rf 'w%x' s6
leftover
echo "slurm-array.sh: too many parts refused, a node down waited for, a submission that returns"
exit 0
fi

# Two hosts that a stand-in for ssh reaches on this machine; each host
# reached is written to hosts.
mkdir -p home/.parallel && touch home/.parallel/will-cite
# nodedown cannot be reached; nodeold runs another version.
cat >ssh <<EOF
#!/bin/sh
while [ "\${1#-}" != "\$1" ]; do shift; done
[ "\$1" = nodedown ] && exit 255
echo "\$1" >>"$work/hosts"
host=\$1
shift
[ "\$1" = -- ] && shift
[ "\$host" = nodeold ] && case "\$*" in *--version) echo 'rangestats 3.2.1'; exit 0 ;; esac
SHELL=/bin/sh exec sh -c "\$*"
EOF
chmod +x ssh
export HOME=$work/home SSH=$work/ssh
recipe parallel-ssh.sh "$examples/parallel-ssh.sh" 1/nodea,1/nodeb
[ "$(sort -u hosts | tr '\n' ' ')" = 'nodea nodeb ' ] || fail "parallel reached $(sort -u hosts | tr '\n' ' ')"
echo "parallel-ssh.sh ran jobs on nodea and nodeb"
faults parallel-ssh.sh "$examples/parallel-ssh.sh" 1/nodea,1/nodeb
expect "parallel-ssh.sh, a host down" 0 "$examples/parallel-ssh.sh" 1/nodea,1/nodedown pairs.txt p1 --table
cmp -s p1 one--table && grep -q 'nodedown: not reached' <<<"$said" || fail "a host down: $said"
expect "parallel-ssh.sh, another version" 1 "$examples/parallel-ssh.sh" 1/nodea,1/nodeold pairs.txt p2 --table
[ ! -e p2 ] && grep -q "nodeold runs 'rangestats 3.2.1'" <<<"$said" || fail "another version: $said"
leftover
echo "parallel-ssh.sh: a host down left out, another version refused"
