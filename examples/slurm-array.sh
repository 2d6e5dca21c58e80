#!/usr/bin/env bash
# Answers every pair of a file with a Slurm job array, a task for each part
# of CHUNK_LINES lines, on whichever nodes Slurm gives: the answers go to OUT
# in the file's order, the same bytes as `rangestats --all OPTION... PAIRS`,
# and only when every part was answered. Otherwise OUT is not written (nor
# left from an earlier run), each message names the whole file's line, the
# answers of the parts that were answered are kept, and the status is 1.
# OUT is written beside itself and renamed over the old OUT only when every
# part was answered.
#
# Usage: slurm-array.sh PAIRS OUT [OPTION]...
#        slurm-array.sh --manifest=LIST OUT|--each-in=FOLDER [OPTION]...
#        slurm-array.sh FILE FILE... OUT|--each-in=FOLDER [OPTION]...
#   LIST: a file of paths, one a line (relative to the current folder): a
#     task for each file, read whole as `rangestats --all` reads it
#     (compressed, CSV with its own header...), every message naming the
#     file and its own line; OUT gets the answers in LIST's order, as from
#     `rangestats --all OPTION... FILE...`. A resume answers again the files
#     that failed or changed, and keeps the others.
#   FILE FILE...: several files, as a LIST of them would give them (the
#     arguments up to the first that starts with -; name such a file ./-x).
#   --each-in=FOLDER, in place of OUT with a LIST: each file's answers to
#     FOLDER/NAME.out instead (NAME: the file's name, without its folders;
#     two files of one name are refused), all written when every file was
#     answered.
#   OPTION: rangestats's, as after --all: --table, --csv, --no-header,
#     --keep-going, --debug (the others do not answer parts as the whole);
#     with a LIST, any but --mid-file.
#   CHUNK_LINES (10000000): lines a part, about 220 MB of random pairs.
#   FILES_PER_TASK (1): with a LIST, the files a task answers, one after
#     another: many small files in fewer tasks (and past MaxArraySize).
#   WORK (the folder of OUT): where the work space, a new folder that every
#     node sees, is made; only that folder is ever removed.
#   RESUME=WORKSPACE: answer only the parts of that work space that failed or
#     never ran, then join (the message of a failed run gives the command).
#   SUBMIT_ONLY=1: submit the array and a join job that runs when every task
#     has succeeded (--dependency=afterok), and a reporter that runs instead
#     when one failed (afternotok) and says what went wrong in the work
#     space's join.log; print their ids, and return.
#   ARRAY_THROTTLE (none): at most N tasks at once (--array=...%N).
#   TIME_LIMIT (none): each task's limit, as sbatch --time takes it.
#   WAIT_LIMIT (86400): seconds to wait for the array; then it is cancelled,
#     and the answers so far are kept for a resume.
#   SBATCH_OPTIONS: more for sbatch (--partition=..., --account=...).
#   RANGESTATS (rangestats): the program, as the nodes name it.
set -euo pipefail
# shellcheck source=examples/chunks.sh
. "$(dirname "$0")/chunks.sh"
[ $# -ge 2 ] || { echo "usage: $0 PAIRS OUT [OPTION]..." >&2; exit 2; }
resume_args=("$@")
# Slurm refuses an index at or past MaxArraySize (1001 by default).
max_parts=$(scontrol show config 2>/dev/null | awk '$1 == "MaxArraySize" { print $3 }')
begin "$@"
if [ -n "${JOIN_ONLY:-}" ]; then  # the join job of SUBMIT_ONLY
  finish "$@"
  exit 0
fi

# The array's indices, "0-3,7,9-10", and how many there are.
mapfile -t todo < <(tasks_to_answer)
spec=$(printf '%s\n' "${todo[@]}" | awk 'NF {
  if ($1 == last + 1 && n) { last = $1; next }
  if (n) printf "%s%s", (n > 1 ? "," : ""), (first == last ? first : first "-" last)
  first = last = $1; n++
} END { if (n) printf "%s%s\n", (n > 1 ? "," : ""), (first == last ? first : first "-" last) }')

if [ ${#todo[@]} -gt 0 ]; then
  # sbatch expands % in the names of --output and --error: %% is one.
  logs=${work//%/%%}
  # Two CPUs a task: rangestats reads on one thread and answers on another.
  # shellcheck disable=SC2086
  job=$(sbatch --parsable --job-name=rangestats --array="$spec${ARRAY_THROTTLE:+%$ARRAY_THROTTLE}" \
    --cpus-per-task=2 ${TIME_LIMIT:+--time="$TIME_LIMIT"} --output=/dev/null --error="$logs/task.%6a.log" \
    ${SBATCH_OPTIONS:-} --wrap="$(printf '%q' "$work/task.sh") \$SLURM_ARRAY_TASK_ID") ||
    fail submit "sbatch refused the array (the work space $work is kept: $(resume_command))"
  job=${job%%;*}
  # A resume waits for no task of this array: it is refused while one may run.
  echo "$job" >>"$work/jobs"
  if [ -n "${SUBMIT_ONLY:-}" ]; then
    # The join when every task succeeded, else the reporter, which says in
    # join.log which parts failed and why; whichever cannot run is removed.
    joiner=$(printf 'JOIN_ONLY=1 RESUME=%q CHUNK_LINES=%q FILES_PER_TASK=%q ' "$work" "$lines" "$per_task")${WORK:+$(printf 'WORK=%q ' "$WORK")}$(printf '%q ' "$(realpath "$0")" "$@")
    join=$(sbatch --parsable --job-name=rangestats-join --dependency="afterok:$job" --kill-on-invalid-dep=yes \
      --output="$logs/join.log" --wrap="$joiner") ||
      { scancel "$job"; fail submit "sbatch refused the join job; the array $job is cancelled"; }
    report=$(sbatch --parsable --job-name=rangestats-report --dependency="afternotok:$job" --kill-on-invalid-dep=yes \
      --output="$logs/join.log" --wrap="$joiner") ||
      { scancel "$job" "$join"; fail submit "sbatch refused the reporting job; the array $job is cancelled"; }
    join=${join%%;*} report=${report%%;*}
    echo "$join" >>"$work/jobs"
    # The lock is the join's and the reporter's now: it names them, not this shell.
    echo "job $join (and $report) of Slurm, started $(date -u '+%Y-%m-%d %H:%M:%S UTC'), work space $work" >"$lock/owner"
    trap - EXIT
    echo "array $job, join $join: $out when both are done (what went wrong is said in $work/join.log; if the array fails: $(resume_command))"
    exit 0
  fi
  trap 'scancel "$job" 2>/dev/null; echo "$prog: stopped: the array $job is cancelled; the answers so far are kept: $(resume_command)" >&2; exit 1' HUP INT TERM
  deadline=$((SECONDS + ${WAIT_LIMIT:-86400}))
  while state=$(squeue -h -j "$job" -o %T 2>/dev/null || echo 'not known (squeue failed)') && [ -n "$state" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      scancel "$job" 2>/dev/null || true
      fail wait "the array $job was not done after ${WAIT_LIMIT:-86400} s ($(sort -u <<<"$state" | tr '\n' ' ')); it is cancelled, and the answers so far are kept: $(resume_command)"
    fi
    sleep 1
  done
  trap - HUP INT TERM
fi
finish "$@"
