#!/usr/bin/env bash
# Answers every pair of a file with GNU parallel on the hosts named, a job
# for each part of CHUNK_LINES lines, over ssh: the answers go to OUT in the
# file's order, the same bytes as `rangestats --all OPTION... PAIRS`, and
# only when every part was answered. Otherwise OUT is not written (nor left
# from an earlier run), each message names the whole file's line, the
# answers of the parts that were answered are kept, and the status is 1.
# Every host reads its part of PAIRS from a file system they share: the
# pairs do not pass through this machine's parallel, as with --pipepart.
#
# Usage: parallel-ssh.sh HOSTS PAIRS OUT [OPTION]...
#        parallel-ssh.sh HOSTS --manifest=LIST OUT|--each-in=FOLDER [OPTION]...
#        parallel-ssh.sh HOSTS FILE FILE... OUT|--each-in=FOLDER [OPTION]...
#   LIST: a file of paths, one a line (relative to the current folder): a
#     job for each file, read whole as `rangestats --all` reads it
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
#   HOSTS: parallel's -S, as 4/node1,4/node2 (jobs/host). Each host must run
#     the version of rangestats that this machine runs; a host that cannot be
#     reached is left out, and its jobs go to the others.
#   OPTION: rangestats's, as after --all: --table, --csv, --no-header,
#     --keep-going, --debug (the others do not answer parts as the whole);
#     with a LIST, any but --mid-file.
#   CHUNK_LINES (10000000): lines a part.
#   FILES_PER_TASK (1): with a LIST, the files a job answers, one after
#     another: many small files in fewer jobs, each one ssh.
#   WORK (the folder of OUT): where the work space, a new folder that every
#     host sees, is made; only that folder is ever removed.
#   RESUME=WORKSPACE: answer only the parts of that work space that failed or
#     never ran, then join (the message of a failed run gives the command).
#   RETRIES (3): times a job is tried, on another host where there is one.
#   SSH (ssh): the command that reaches a host.
#   RANGESTATS (rangestats): the program, as the hosts name it.
set -euo pipefail
# shellcheck source=examples/chunks.sh
. "$(dirname "$0")/chunks.sh"
[ $# -ge 3 ] || { echo "usage: $0 HOSTS PAIRS OUT [OPTION]..." >&2; exit 2; }
hosts=$1
shift
resume_args=("$hosts" "$@")

# Each host must run this machine's version; one that is not reached is left out.
ssh=${SSH:-ssh}
program=${RANGESTATS:-rangestats}
version=$("$program" --version) || fail hosts "$program does not run on this machine"
live=()
IFS=, read -ra entries <<<"$hosts"
for entry in "${entries[@]}"; do
  host=${entry#*/}
  if said=$(timeout 60 $ssh "$host" "$(printf '%q' "$program") --version" </dev/null 2>/dev/null); then
    [ "$said" = "$version" ] || fail hosts "$host runs '$said', where this machine runs '$version'"
    live+=("$entry")
  else
    echo "$prog: $host: not reached; its jobs go to the other hosts" >&2
  fi
done
[ ${#live[@]} -gt 0 ] || fail hosts "none of $hosts was reached"
begin "$@"

mapfile -t todo < <(tasks_to_answer)
if [ ${#todo[@]} -gt 0 ]; then
  trap 'echo "$prog: stopped: the answers so far are kept: $(resume_command)" >&2; exit 1' HUP INT TERM
  # After a part fails (on every try), no new job starts; those running end.
  # Each part's status is read from the work space, whatever parallel says.
  printf '%s\n' "${todo[@]}" |
    parallel --ssh "$ssh" -S "$(IFS=,; echo "${live[*]}")" --retries "${RETRIES:-3}" --halt soon,fail=1 \
      --joblog "$work/joblog" "$(printf '%q' "$work/task.sh")" {} || true
  trap - HUP INT TERM
  # Each try that failed, as parallel's joblog has it: the task, the host, the status.
  awk 'NR > 1 && $7 != 0 { print $NF, $2, $7 }' "$work/joblog" | while read -r t host status; do
    echo "$prog: $(task_name "$t") failed on $host (status $status)$([ "$(awk -v t="$t" 'NR > 1 && $NF == t' "$work/joblog" | wc -l)" -gt 1 ] && echo ', and was tried again')" >&2
  done
fi
finish "$hosts" "$@"
