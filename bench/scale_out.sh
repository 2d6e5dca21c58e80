#!/usr/bin/env bash
# The recipes of examples/ on a list of files against one process on the
# same files: FILES files of PAIRS random pairs in all (bench/gen_pairs.c),
# every other one as gzip -1, answered with --table by `rangestats --all
# FILE...`, by examples/parallel-ssh.sh over two stand-in hosts (a local
# shell in place of ssh), and, where sinfo reaches a Slurm cluster, by
# examples/slurm-array.sh; each recipe with a task a file and with tasks of
# FILES/2 files (FILES_PER_TASK). Runs go in turn, one of each a round; the
# figures are the median wall time over the rounds and its ratio to one
# process's. Every way must write the bytes of one process.
# Usage: bench/scale_out.sh [path/to/rangestats]   FILES=20 PAIRS=10000000 RUNS=3
#   SHARED (/dev/shm): where the files go; with a real cluster, a folder
#   that every node sees.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/release/rangestats}")
files=${FILES:-20}
pairs=${PAIRS:-10000000}
runs=${RUNS:-3}
for tool in parallel gzip cc; do
  command -v "$tool" >/dev/null || { echo "bench/scale_out.sh needs $tool" >&2; exit 1; }
done
root=$PWD
examples=$root/examples
work=$(mktemp -d "${SHARED:-/dev/shm}/rangestats-scale-out.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cc -O2 -o gen "$root/bench/gen_pairs.c"
./gen "$pairs" >pairs.txt
split -n "l/$files" -d -a 3 pairs.txt part-
rm pairs.txt
for f in part-*; do
  if [ $((10#${f#part-} % 2)) = 1 ]; then gzip -1 "$f"; fi
done
printf '%s\n' part-* >parts.list
mkdir -p home/.parallel && touch home/.parallel/will-cite
cat >ssh <<'EOF'
#!/bin/sh
while [ "${1#-}" != "$1" ]; do shift; done
shift
[ "$1" = -- ] && shift
exec sh -c "$*"
EOF
chmod +x ssh
export HOME=$work/home SSH=$work/ssh RANGESTATS=$bin
"$bin" --all --table $(cat parts.list) >want

half=$(((files + 1) / 2))
ways=("one process" "parallel, a task a file" "parallel, $half files a task")
commands=("$(printf '%q ' "$bin") --all --table \$(cat parts.list) >out"
  "$(printf '%q ' "$examples/parallel-ssh.sh") 1/nodea,1/nodeb --manifest=parts.list out --table"
  "FILES_PER_TASK=$half $(printf '%q ' "$examples/parallel-ssh.sh") 1/nodea,1/nodeb --manifest=parts.list out --table")
if sinfo -h >/dev/null 2>&1; then
  ways+=("Slurm, a task a file" "Slurm, $half files a task")
  commands+=("$(printf '%q ' "$examples/slurm-array.sh") --manifest=parts.list out --table"
    "FILES_PER_TASK=$half $(printf '%q ' "$examples/slurm-array.sh") --manifest=parts.list out --table")
else
  echo "(no Slurm cluster answers sinfo here: the Slurm recipe is left out)"
fi

# run K: way K once, its wall seconds in seconds.K; its output checked.
run() {
  local start end
  rm -f out
  start=$(date +%s.%N)
  bash -c "${commands[$1]}" 2>err || { cat err >&2; echo "${ways[$1]}: failed" >&2; exit 1; }
  end=$(date +%s.%N)
  cmp -s want out || { echo "${ways[$1]}: other bytes than one process" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >>"seconds.$1"
}
for ((round = 0; round < runs; round++)); do
  for k in "${!ways[@]}"; do run "$k"; done
done
# The median of a column of numbers.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "$files files, $pairs pairs in all ($(du -cb part-* | tail -n 1 | cut -f 1) bytes), --table;"
echo "medians of $runs rounds: wall time, and its ratio to one process's in the same round"
for k in "${!ways[@]}"; do
  printf '  %-32s %8.2f s %8.1f\n' "${ways[$k]}" "$(median <"seconds.$k")" \
    "$(paste "seconds.$k" seconds.0 | awk '{ print $1 / $2 }' | median)"
done
