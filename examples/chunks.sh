# shellcheck shell=bash
# The steps that examples/slurm-array.sh and examples/parallel-ssh.sh share,
# sourced by both: split a file of pairs into chunks of whole lines, answer
# chunk K in a task of its own, and join the answers in the file's order
# only when every chunk was answered. Copy it with them.
#
# The chunks, their answers and messages sit in a work directory that every
# node sees (a shared file system): part.000000, part.000001, ... and for
# each, .out, .err and .status (and .log, what the engine said).

prog=${0##*/}

# check_options [OPTION]...: the options of `rangestats --all` that answer a
# file cut into chunks of lines as they answer it whole; others, and FILE
# operands, end the script with status 2. --line-number would number each
# chunk from 1, a pair of --free-form may straddle two chunks, and a CSV
# chunk has no header line.
check_options() {
  local option
  for option in "$@"; do
    case $option in
      -t | --table | --csv | --no-header | -k | --keep-going | --debug | -a | --all) continue ;;
      -[!-]*) [[ ${option#-} = *[!atk]* ]] || continue ;;
      -*) ;;
      *)
        echo "$prog: $option: an OPTION of rangestats was expected; the file of pairs is PAIRS" >&2
        exit 2 ;;
    esac
    echo "$prog: $option: not for a file answered in chunks (one process answers it: rangestats --all $option ...)" >&2
    exit 2
  done
}

# start_chunks PAIRS OUT [OPTION]...: checks the options, removes OUT, cuts
# PAIRS into chunks of CHUNK_LINES lines (10000000) in WORK (OUT.chunks) and
# writes the task; sets lines, work and chunks.
start_chunks() {
  local pairs=$1 out=$2
  shift 2
  check_options "$@"
  lines=${CHUNK_LINES:-10000000}
  work=$(realpath -m "${WORK:-$out.chunks}")
  rm -f "$out"
  chunks=$(split_pairs "$pairs" "$work" "$lines")
  write_task "$work" "$@"
}

# split_pairs PAIRS WORK LINES: the chunks of LINES lines in WORK (at least
# one, empty for an empty file); prints how many.
split_pairs() {
  local pairs=$1 work=$2 lines=$3
  rm -rf "$work"
  mkdir -p "$work"
  split -l "$lines" -a 6 -d "$pairs" "$work/part."
  [ -e "$work/part.000000" ] || : >"$work/part.000000"
  local parts=("$work"/part.??????)
  echo "${#parts[@]}"
}

# write_task WORK [OPTION]...: WORK/task.sh K answers chunk K with
# `rangestats --all OPTION...` (with --csv, the header from chunk 0 alone),
# its answers in part.K.out, its messages in part.K.err, its exit status in
# part.K.status, written last. RANGESTATS names the program on the nodes.
write_task() {
  local work=$1
  shift
  {
    echo '#!/usr/bin/env bash'
    printf 'rangestats=%q\nwork=%q\noptions=(' "${RANGESTATS:-rangestats}" "$work"
    printf '%q ' "$@"
    echo ')'
    cat <<'TASK'
part=$work/part.$(printf '%06d' "$1")
for option in "${options[@]}"; do
  [ "$option" = --csv ] && [ "$1" -gt 0 ] && options+=(--no-header)
done
"$rangestats" --all "${options[@]}" "$part" >"$part.out" 2>"$part.err"
status=$?
echo "$status" >"$part.status"
exit "$status"
TASK
  } >"$work/task.sh"
  chmod +x "$work/task.sh"
}

# join_answers PAIRS WORK LINES CHUNKS OUT: when every chunk's status is 0,
# its answers in order to OUT (written whole, then renamed); otherwise each
# chunk's messages on standard error, with its name and lines those of the
# whole file (chunk K starts at line K * LINES + 1), and status 1, OUT not
# written. WORK is removed.
join_answers() {
  local pairs=$1 work=$2 lines=$3 chunks=$4 out=$5 failed=0 k part status
  for ((k = 0; k < chunks; k++)); do
    part=$work/part.$(printf '%06d' "$k")
    status=$(cat "$part.status" 2>/dev/null || echo none)
    [ "$status" = 0 ] && continue
    failed=1
    if [ -s "$part.err" ]; then
      whole_file_lines "$part" "$pairs" $((k * lines)) <"$part.err" >&2
    else
      echo "$prog: $pairs: lines $((k * lines + 1)) to $(((k + 1) * lines)) not answered (exit status: $status)" >&2
      [ -s "$part.log" ] && cat "$part.log" >&2
    fi
  done
  if [ "$failed" = 0 ]; then
    for ((k = 0; k < chunks; k++)); do
      cat "$work/part.$(printf '%06d' "$k").out"
    done >"$out.partial" && mv "$out.partial" "$out" || failed=1
  fi
  rm -rf "$work" "$out.partial"
  return "$failed"
}

# whole_file_lines PART PAIRS BEFORE: the messages on standard input with
# PART:N: written PAIRS:(BEFORE + N): and PART elsewhere written PAIRS.
whole_file_lines() {
  PART=$1 PAIRS=$2 BEFORE=$3 awk '{
    part = ENVIRON["PART"]; rest = $0; said = ""
    while ((at = index(rest, part)) > 0) {
      said = said substr(rest, 1, at - 1) ENVIRON["PAIRS"]
      rest = substr(rest, at + length(part))
      if (match(rest, /^:[0-9]+:/)) {
        said = said ":" (ENVIRON["BEFORE"] + substr(rest, 2, RLENGTH - 2)) ":"
        rest = substr(rest, RLENGTH + 1)
      }
    }
    print said rest
  }'
}
