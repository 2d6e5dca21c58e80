#!/usr/bin/env bash
# Answers every pair of a file with GNU parallel on the hosts named, a job
# for each chunk of CHUNK_LINES lines, over ssh: the answers go to OUT in the
# file's order, the same bytes as `rangestats --all OPTION... PAIRS`, and
# only when every chunk was answered. Otherwise OUT is not written (nor
# left from an earlier run), each message names the whole file's line, and
# the status is 1. The chunks are files every host reads (a shared file
# system): the pairs do not pass through this machine's parallel, as with
# --pipepart.
#
# Usage: parallel-ssh.sh HOSTS PAIRS OUT [OPTION]...
#   HOSTS: parallel's -S, as 4/node1,4/node2 (jobs/host).
#   OPTION: rangestats's, as after --all: --table, --csv, --no-header,
#     --keep-going, --debug (the others do not answer chunks as the whole).
#   CHUNK_LINES (10000000): lines a chunk.
#   WORK (OUT.chunks): a directory that every host sees, removed at the end.
#   SSH (ssh): the command that reaches a host.
#   RANGESTATS (rangestats): the program, as the hosts name it.
set -euo pipefail
# shellcheck source=examples/chunks.sh
. "$(dirname "$0")/chunks.sh"
[ $# -ge 3 ] || { echo "usage: $0 HOSTS PAIRS OUT [OPTION]..." >&2; exit 2; }
hosts=$1 pairs=$2 out=$3
shift 3
start_chunks "$pairs" "$out" "$@"
# The first failure stops the jobs that run; each chunk's status is read
# from the work directory, whatever parallel says.
seq 0 $((chunks - 1)) |
  parallel --ssh "${SSH:-ssh}" -S "$hosts" --halt now,fail=1 "$work/task.sh" {} || true
join_answers "$pairs" "$work" "$lines" "$chunks" "$out"
