#!/usr/bin/env bash
# Answers every pair of a file with a Slurm job array, a task for each chunk
# of CHUNK_LINES lines, on whichever nodes Slurm gives: the answers go to OUT in
# the file's order, the same bytes as `rangestats --all OPTION... PAIRS`,
# and only when every chunk was answered. Otherwise OUT is not written (nor
# left from an earlier run), each message names the whole file's line, and
# the status is 1.
#
# Usage: slurm-array.sh PAIRS OUT [OPTION]...
#   OPTION: rangestats's, as after --all: --table, --csv, --no-header,
#     --keep-going, --debug (the others do not answer chunks as the whole).
#   CHUNK_LINES (10000000): lines a chunk, about 220 MB of random pairs.
#   WORK (OUT.chunks): a directory that every node sees, removed at the end.
#   SBATCH_OPTIONS: more for sbatch (--partition=..., --time=...).
#   RANGESTATS (rangestats): the program, as the nodes name it.
set -euo pipefail
# shellcheck source=examples/chunks.sh
. "$(dirname "$0")/chunks.sh"
[ $# -ge 2 ] || { echo "usage: $0 PAIRS OUT [OPTION]..." >&2; exit 2; }
pairs=$1 out=$2
shift 2
start_chunks "$pairs" "$out" "$@"
# Each task exits with its chunk's status; the statuses are read from the
# work directory, whatever sbatch says.
# shellcheck disable=SC2086
sbatch --wait --quiet --array="0-$((chunks - 1))" --output=/dev/null --error="$work/part.%6a.log" \
  ${SBATCH_OPTIONS:-} --wrap="$work/task.sh \$SLURM_ARRAY_TASK_ID" || true
join_answers "$pairs" "$work" "$lines" "$chunks" "$out"
