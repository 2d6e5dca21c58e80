# shellcheck shell=bash
# The steps that examples/slurm-array.sh and examples/parallel-ssh.sh share,
# sourced by both: cut a file of pairs into parts of whole lines, answer part
# K in a task of its own, and join the answers in the file's order only when
# every part was answered. Copy it with them.
#
# Given --manifest=LIST in place of PAIRS, or several files (FILE... OUT),
# each file that LIST names (one path a line, relative to the current
# folder; blank lines are skipped), or each FILE, is
# a part of its own, read whole as `rangestats --all` reads it: compressed
# or not, with its own byte-order mark, encoding and CSV header; the
# answers are joined in LIST's order, as one `rangestats --all FILE...` run
# writes them. A resume answers again the files that changed since. With
# --each-in=FOLDER in place of OUT, each file's answers go to a file of
# their own instead, FOLDER/NAME.out (NAME: the file's name without its
# folders), all renamed into place when every file was answered.
# FILES_PER_TASK=N gives each task N files of the list, answered one after
# another, each as a part of its own: a resume answers again only those of
# them that failed or changed.
#
# Nothing of the input is copied: the work space (a new folder in WORK that
# every node sees) holds the plan, `manifest` (K, the byte where part K
# starts, its bytes), each part's answers and messages (part.K.out, .err,
# .status), what the engine said of task T (task.T.log), and the task.
# Each task reads its own bytes of PAIRS, as the middle of a file
# (rangestats --mid-file) but for part 0, and writes its answers under a
# name of its own, renamed to part.K.out when they are whole. A run that
# fails keeps the work space, and RESUME=WORKSPACE answers only the parts
# that failed or never ran, then joins; never while a task of the run it
# resumes may still write. Every step is checked; a failure says which step
# and what to run next, exits with status 1, and leaves OUT as it was (the
# answers are written to a file beside it, renamed over it when the whole
# run has succeeded).

prog=${0##*/}
shopt -s inherit_errexit

# fail STEP MESSAGE...: says what went wrong at STEP and exits with status 1.
fail() {
  local step=$1
  shift
  echo "$prog: $step: $*" >&2
  exit 1
}

# check_options [OPTION]...: the options of `rangestats --all` that answer a
# file cut into parts of lines as they answer it whole; others, and FILE
# operands, end the script with status 2. --line-number would number each
# part from 1, a pair of --free-form may straddle two parts, and a CSV
# part has no header line.
check_options() {
  local option
  keep_going='' debug=''
  [ -z "$files" ] || { check_file_options "$@"; return; }
  for option in "$@"; do
    case $option in
      -k | --keep-going) keep_going=1; continue ;;
      --debug) debug=1; continue ;;
      -t | --table | --csv | --no-header | -a | --all) continue ;;
      -[!-]*)
        [[ ${option#-} = *[!atk]* ]] || { [[ $option = *k* ]] && keep_going=1; continue; } ;;
      -*) ;;
      *)
        echo "$prog: $option: an OPTION of rangestats was expected; the file of pairs is PAIRS" >&2
        exit 2 ;;
    esac
    echo "$prog: $option: not for a file answered in parts (one process answers it: rangestats --all $option ...)" >&2
    exit 2
  done
}

# check_file_options [OPTION]...: with a list of files, each read whole,
# every option of `rangestats --all` but --mid-file; a word that is not an
# option, nor the value of -d or -f, ends the script with status 2.
check_file_options() {
  local option value=''
  for option in "$@"; do
    if [ -n "$value" ]; then value=''; continue; fi
    case $option in
      -k | --keep-going) keep_going=1 ;;
      --debug) debug=1 ;;
      -d | -f | --delimiter | --fields) value=1 ;;
      --mid-file)
        echo "$prog: --mid-file: not for a list of files, each read whole" >&2
        exit 2 ;;
      -[!-]*)  # letters together, -d or -f last of them with its value
        [[ ${option%%[df]*} != *k* ]] || keep_going=1
        [[ $option != *[df] ]] || value=1 ;;
      -*) ;;
      *)
        echo "$prog: $option: an OPTION of rangestats was expected; the files are LIST's" >&2
        exit 2 ;;
    esac
  done
}

# The size, modification and change times to the nanosecond, and inode of
# a file, to see that it did not change (touch -d can put the first time
# back, not the change time).
stamp() { stat -L -c '%s %.9Y %.9Z %i' -- "$1"; }

# begin PAIRS OUT [OPTION]...: checks the options, CHUNK_LINES and the
# paths; takes the lock beside OUT; makes the work space in WORK (the
# folder of OUT by default), or with RESUME takes that one again; plans the
# parts, at most max_parts of them if that is set. Sets pairs, out, lines,
# work, chunks, options and resumed.
begin() {
  # PAIRS OUT, or FILE... OUT: the arguments up to the first that starts
  # with - (but --each-in=, an OUT), but for the first two, which may.
  local -a named=("$1" "$2")
  shift 2
  while [ $# -gt 0 ] && [[ $1 != -* || $1 == --each-in=* ]]; do
    named+=("$1")
    shift
  done
  local given_out=${named[-1]} given_pairs=${named[0]} name
  unset 'named[-1]'
  files='' each='' listed=''
  case $given_pairs in --manifest=*) files=1 given_pairs=${given_pairs#--manifest=} ;; esac
  if [ ${#named[@]} -gt 1 ]; then
    # Several files: a list of them, kept in the work space.
    [ -z "$files" ] || fail input "--manifest=$given_pairs: a list, or files, not both"
    for name in "${named[@]}"; do
      [[ $name != *$'\n'* ]] || fail input "$(printf '%q' "$name"): a name with a line end cannot be listed"
    done
    files=1 listed=1
  fi
  case $given_out in --each-in=*) each=1 given_out=${given_out#--each-in=} ;; esac
  [ -z "$each" ] || [ -n "$files" ] ||
    fail output "--each-in=$given_out: one output a file takes a list of files (--manifest=LIST, or several FILEs)"
  check_options "$@"
  options=("$@")
  lines=${CHUNK_LINES:-10000000}
  [[ $lines =~ ^[1-9][0-9]{0,17}$ ]] || {
    echo "$prog: CHUNK_LINES must be a positive number of lines: '$lines'" >&2
    exit 2
  }
  per_task=${FILES_PER_TASK:-1}
  [[ $per_task =~ ^[1-9][0-9]{0,8}$ ]] || {
    echo "$prog: FILES_PER_TASK must be a positive number of files: '$per_task'" >&2
    exit 2
  }
  [ -n "$files" ] || [ "$per_task" = 1 ] || {
    echo "$prog: FILES_PER_TASK is for a list of files; one file is cut into parts of CHUNK_LINES lines" >&2
    exit 2
  }
  if [ -z "$listed" ] && { [ ! -f "$given_pairs" ] || [ ! -r "$given_pairs" ]; }; then
    fail input "$given_pairs: not a readable file"
  fi
  # Lines cut by bytes would cut UTF-16's characters.
  [ -n "$files" ] || case $(head -c 2 -- "$given_pairs" | od -An -tx1 | tr -d ' \n') in
    fffe | feff)
      fail input "$given_pairs is UTF-16, which parts of lines would cut: iconv -f UTF-16 -t UTF-8 $(printf '%q' "$given_pairs") > PAIRS.txt, then answer PAIRS.txt" ;;
  esac
  pairs=''
  [ -n "$listed" ] || pairs=$(realpath -- "$given_pairs")
  pairs_name=$given_pairs
  [ -z "$listed" ] || pairs_name="the files named"
  out=$(realpath -m -- "$given_out")
  [ -d "$(dirname -- "$out")" ] || fail output "$given_out: its folder does not exist"
  if [ -n "$each" ]; then
    [ -d "$out" ] || fail output "$given_out: not a folder (make it first)"
  else
    [ ! -d "$out" ] || fail output "$given_out: is a folder (for one output a file: --each-in=$given_out)"
  fi
  if [ -z "$listed" ] && { [ "$out" = "$pairs" ] || [ "$out" -ef "$pairs" ]; }; then
    fail output "$given_out: is PAIRS itself (name another file)"
  fi
  take_lock
  if [ -n "${RESUME:-}" ]; then
    work=$(realpath -- "$RESUME")
    [ -f "$work/manifest" ] && [ -f "$work/run" ] || fail resume "$RESUME: not a work space of this recipe"
    if [ -n "$listed" ]; then
      pairs=$work/list
      [ "$(printf '%s\n' "${named[@]}")" = "$(cat "$pairs" 2>/dev/null)" ] ||
        fail resume "$RESUME was made for other files: $(tr '\n' ' ' <"$pairs" 2>/dev/null)"
    fi
    [ "$(cat "$work/run")" = "$(describe_run)" ] ||
      fail resume "$RESUME was made for another run: $(cat "$work/run")"
    [ "$(stamp "$pairs")" = "$(cat "$work/input")" ] ||
      fail resume "$given_pairs has changed since $RESUME was made, so that its answers are not this file's: rm -r $(printf '%q' "$work"), then run again without RESUME"
    tasks_still_running
    load_list
    [ -z "$files" ] || answer_changed_files_again
    chunks=$(wc -l <"$work/manifest")
    resumed=1
  else
    local room=${WORK:-$(dirname -- "$out")}
    [ -d "$room" ] || fail work "WORK=$room: not a folder"
    work=$(mktemp -d "$(realpath -- "$room")/rangestats-work.XXXXXX") || fail work "cannot make a folder in $room"
    resumed=''
    if [ -n "$listed" ]; then
      pairs=$work/list
      printf '%s\n' "${named[@]}" >"$pairs" || fail work "cannot write $pairs"
    fi
    describe_run >"$work/run"
    stamp "$pairs" >"$work/input"
    # A plan that fails leaves nothing worth keeping.
    if [ -n "$files" ]; then (plan_files) || { rm -rf -- "$work"; exit 1; }; else (plan) || { rm -rf -- "$work"; exit 1; }; fi
    chunks=$(wc -l <"$work/manifest")
    if [ -n "${max_parts:-}" ] && [ $(((chunks + per_task - 1) / per_task)) -gt "$max_parts" ]; then
      local count
      count=$(cat "$work/lines")
      rm -rf -- "$work"
      [ -z "$files" ] || fail plan "$chunks files in tasks of $per_task, where at most $max_parts tasks can run: FILES_PER_TASK=$(((chunks + max_parts - 1) / max_parts)) or more makes fewer"
      fail plan "$chunks parts, where at most $max_parts can be answered: CHUNK_LINES=$(((count + max_parts - 1) / max_parts)) or more makes fewer"
    fi
    load_list
    room_for_answers
  fi
  name_work_in_lock
  case $out in "$work"/*) fail output "$given_out: is inside the work space $work" ;; esac
  write_task
}

# tasks_still_running: refuses to resume while a job that the work space
# records (jobs, one id a line) is pending or running, so that no late task
# writes over what the resume answers; engines without jobs record none.
tasks_still_running() {
  local job state
  [ -s "$work/jobs" ] || return 0
  while read -r job; do
    [ "$job" != "${SLURM_JOB_ID:-}" ] || continue  # the join itself
    state=$(squeue -h -j "$job" -o %T 2>/dev/null | sort -u | tr '\n' ' ') || state=''
    [ -z "$state" ] ||
      fail resume "the job $job of that run is still ${state% } (wait for it: squeue -j $job, or cancel it: scancel $job), then: $(resume_command)"
  done <"$work/jobs"
}

# room_for_answers: the work space's file system must hold the answers of
# every part, about three times the bytes of PAIRS for --table; else the
# work space is removed and the run refused.
room_for_answers() {
  local need free
  if [ -n "$files" ]; then  # compressed files hold about three times their bytes
    need=$(($(cut -d ' ' -f 2- "$work/manifest" | tr '\n' '\0' | du -cbL --files0-from=- | tail -n 1 | cut -f 1) * 9 / 1024 + 64))
  else
    need=$(($(stat -L -c %s -- "$pairs") * 3 / 1024 + 64))
  fi
  free=$(df -Pk -- "$work" | awk 'NR == 2 { print $4 }')
  if [ -n "$free" ] && [ "$free" -lt "$need" ]; then
    rm -rf -- "$work"
    fail work "$(dirname -- "$work") has $((free / 1024)) MiB free, where the answers need about $((need / 1024)) MiB (No space left on device): name a folder with room, WORK=FOLDER"
  fi
}

# One line that says what a work space answers: the input, the output, the
# lines a part and the options.
describe_run() { printf '%q ' "$pairs" "${each:+--each-in=}$out" "$lines${files:+/$per_task}" "${options[@]}"; }

# take_lock: OUT.lock, a folder that one run at a time makes; it names its
# run, and is removed when the run ends. A run that resumes the work space
# named in it takes it over.
take_lock() {
  lock=$out.lock
  if ! mkdir -- "$lock" 2>/dev/null; then
    local holder
    holder=$(cat -- "$lock/owner" 2>/dev/null || echo 'a run that has not said which')
    if [ -z "${RESUME:-}" ] || [ "$(realpath -m -- "$RESUME")" != "$(sed -n 's/.*work space //p' "$lock/owner" 2>/dev/null)" ] ||
      holder_alive "$holder"; then
      fail lock "$out is being written by $holder (if that run is gone: rm -r $(printf '%q' "$lock"))"
    fi
  fi
  echo "$$ on $(hostname), started $(date -u '+%Y-%m-%d %H:%M:%S UTC')" >"$lock/owner"
  trap 'rm -rf -- "$lock"' EXIT
}

# holder_alive OWNER: whether the run that the lock names may still write:
# a process of this host that is running, or a Slurm job not yet ended.
holder_alive() {
  local pid=${1%% *} host
  host=$(sed -n 's/^[0-9]* on \([^,]*\),.*/\1/p' <<<"$1")
  case $1 in
    job\ *)
      local ids
      ids=$(awk '{ gsub(/\)/, "", $4); print $2 "," $4 }' <<<"$1")
      # The join or the reporter itself, which takes the lock over.
      [[ ,$ids, != *,${SLURM_JOB_ID:-none},* ]] && [ -n "$(squeue -h -j "$ids" 2>/dev/null)" ] ;;
    *) [ "$host" = "$(hostname)" ] && [ "$pid" != "$$" ] && kill -0 "$pid" 2>/dev/null ;;
  esac
}

# Says in the lock which work space the run uses, for a resume.
name_work_in_lock() { echo "$(head -n 1 "$lock/owner"), work space $work" >"$lock/owner.new" && mv "$lock/owner.new" "$lock/owner"; }

# plan: the manifest of the parts, from split's count of each part's lines
# and bytes, in the one pass over the input; the parts' lines must be
# CHUNK_LINES but the last's, and their bytes add up to the input's size.
# The lines in all go to WORK/lines.
plan() {
  local sizes=$work/sizes k=0 offset=0 part_lines part_bytes previous_lines='' total count=0
  split -l "$lines" --filter='wc -lc' -- "$pairs" >"$sizes" || fail split "split -l $lines $pairs failed"
  : >"$work/manifest"
  while read -r part_lines part_bytes; do
    if [ "$offset" -gt 0 ] && [ "$previous_lines" != "$lines" ]; then
      fail split "part $((k - 1)) has $previous_lines lines, not $lines"
    fi
    echo "$k $offset $part_bytes" >>"$work/manifest"
    offset=$((offset + part_bytes))
    previous_lines=$part_lines
    count=$((count + part_lines))
    k=$((k + 1))
  done <"$sizes"
  [ "$k" -gt 0 ] || echo "0 0 0" >"$work/manifest"  # an empty file: one empty part
  [ -z "$(tail -c 1 -- "$pairs")" ] || count=$((count + 1))  # a last line without its end
  echo "$count" >"$work/lines"
  total=$(stamp "$pairs")
  [ "$offset" = "${total%% *}" ] || fail split "the parts hold $offset bytes where $pairs has ${total%% *}"
}

# plan_files: the manifest of the files that LIST names, K and the file's
# full path a line, and each file's stamp in WORK/stamps; every file must
# be readable, and none OUT. With --each-in, no two files may have one name,
# nor any file be another's output.
plan_files() {
  local k=0 line=0 path full twice='' at
  : >"$work/manifest"
  : >"$work/names"
  : >"$work/stamps"
  while IFS= read -r path || [ -n "$path" ]; do
    line=$((line + 1))
    [ -n "$path" ] || continue
    at="$pairs_name:$line: "
    [ -z "$listed" ] || at=''
    [ -f "$path" ] && [ -r "$path" ] || fail plan "$at$path: not a readable file"
    full=$(realpath -- "$path")
    [ "$full" != "$out" ] || fail plan "$at$path: is OUT itself (name another file)"
    echo "$k $full" >>"$work/manifest"
    echo "$path" >>"$work/names"
    stamp "$full" >>"$work/stamps"
    k=$((k + 1))
  done <"$pairs"
  [ "$k" -gt 0 ] || fail plan "$pairs_name: lists no file"
  if [ -n "$each" ]; then  # each output, FOLDER/NAME.out, once, and none an input
    twice=$(OUT=$out awk '{
      path = substr($0, length($1) + 2); name = path; sub(/.*\//, "", name)
      output = ENVIRON["OUT"] "/" name ".out"
      if (output in outputs) { print "twice " output; exit }
      outputs[output]; inputs[path]
    } END { for (output in outputs) if (output in inputs) { print "input " output; exit } }' "$work/manifest")
    case $twice in
      twice\ *) fail plan "$pairs_name: two files would both be answered into ${twice#twice } (files of one name: answer them apart)" ;;
      input\ *) fail plan "$pairs_name: ${twice#input } is listed, and is an output too (name another folder)" ;;
    esac
  fi
  echo "$k" >"$work/lines"
}

# load_list: with a list, each file's full path, its name as the list
# gives it, and its stamp, read once from the work space.
load_list() {
  [ -n "$files" ] || return 0
  mapfile -t list_paths < <(cut -d ' ' -f 2- "$work/manifest")
  mapfile -t list_names <"$work/names"
  mapfile -t list_stamps <"$work/stamps"
}

# "part K", or with a list, its file as the list names it.
part_name() { if [ -n "$files" ]; then echo "${list_names[$1]}"; else echo "part $1"; fi; }

# The full path of file K of the list.
file_of() { echo "${list_paths[$1]}"; }

# With --each-in: where file K's answers go, FOLDER/NAME.out.
output_of() { local full=${list_paths[$1]}; echo "$out/${full##*/}.out"; }

# answer_changed_files_again: on a resume of a list, the parts of the files
# that changed since their stamp was kept are answered again; the others
# are kept.
answer_changed_files_again() {
  local k path part changed=''
  for ((k = 0; k < ${#list_paths[@]}; k++)); do
    path=${list_paths[k]}
    [ "$(stamp "$path" 2>/dev/null)" != "${list_stamps[k]}" ] || continue
    [ -f "$path" ] && [ -r "$path" ] || fail resume "$path: not a readable file (the work space $work is kept)"
    part=$work/part.$(printf '%06d' "$k")
    rm -f -- "$part.status" "$part.out" "$part.err"
    list_stamps[k]=$(stamp "$path")
    changed=1
    echo "$prog: $path has changed since the run began: it is answered again" >&2
  done
  [ -z "$changed" ] || { printf '%s\n' "${list_stamps[@]}" >"$work/stamps.new" && mv -- "$work/stamps.new" "$work/stamps"; } ||
    fail resume "cannot write $work/stamps"
}

# write_task: WORK/task.sh T answers part T with `rangestats --all
# OPTION... /dev/stdin`, its bytes read from PAIRS (with --csv, the header
# from part 0 alone), or with a list, its files T·FILES_PER_TASK and on
# that were not answered yet, each with `rangestats --all OPTION... FILE`.
# Part K's answers go to part.K.out, its messages to part.K.err,
# rangestats's exit status to part.K.status, written last. The task exits 0
# when its parts were answered (with --keep-going, also when lines were
# left out), else with the first failed part's status. RANGESTATS names the
# program on the nodes.
write_task() {
  {
    echo '#!/usr/bin/env bash'
    printf 'rangestats=%q\nwork=%q\npairs=%q\nkeep_going=%q\nfiles=%q\nper_task=%q\nchunks=%q\noptions=(' \
      "${RANGESTATS:-rangestats}" "$work" "$pairs" "$keep_going" "$files" "$per_task" "$chunks"
    printf '%q ' "${options[@]}"
    echo ')'
    declare -f answered
    cat <<'TASK'
set -o pipefail
# answer K COMMAND...: part K's answers and messages from COMMAND, written
# under names of this task's own and renamed when whole, so that a late or
# repeated task never empties a part already answered; its status last.
answer() {
  local k=$1 part new status
  shift
  part=$work/part.$(printf '%06d' "$k")
  new=$part.$(hostname).$$
  PART_INDEX=$k "$@" >"$new.out" 2>"$new.err"  # PART_INDEX: for a wrapper of rangestats
  status=$?
  [ ! -s "$new.dd" ] || cat "$new.dd" >>"$new.err"
  rm -f "$new.dd"
  mv "$new.out" "$part.out" && mv "$new.err" "$part.err" &&
    echo "$status" >"$new.status" && mv "$new.status" "$part.status" || return 1
  answered "$k" || return "$status"
}
if [ -n "$files" ]; then
  # Files of a list, each read whole: its own header, mark and encoding.
  status=0
  for ((k = $1 * per_task; k < ($1 + 1) * per_task && k < chunks; k++)); do
    answered "$k" && continue  # kept from an earlier run
    path=$(awk -v k="$k" '$1 == k { print substr($0, length($1) + 2); exit }' "$work/manifest")
    answer "$k" "$rangestats" --all "${options[@]}" "$path" || { failed=$?; [ "$status" != 0 ] || status=$failed; }
  done
  exit "$status"
fi
k=$1
read -r _ offset bytes < <(awk -v k="$k" '$1 == k' "$work/manifest")
# Past part 0, a part is the middle of the file: no header on --csv, and no
# byte-order mark or header line looked for at its start.
for option in "${options[@]}"; do
  [ "$option" = --csv ] && [ "$k" -gt 0 ] && options+=(--no-header)
done
[ "$k" -gt 0 ] && options+=(--mid-file)
# The part's bytes of PAIRS; dd's messages after rangestats's (in answer's $new.dd).
read_part() {
  dd if="$pairs" iflag=skip_bytes,count_bytes skip="$offset" count="$bytes" bs=1M status=none 2>"$new.dd" |
    "$rangestats" --all "${options[@]}" /dev/stdin
}
answer "$k" read_part
TASK
  } >"$work/task.sh"
  chmod +x "$work/task.sh"
}

# The tasks with a part not answered yet (no status, or a status that is
# not a whole answer), one index a line; their logs from an earlier run are
# removed. Task T answers parts T·FILES_PER_TASK and on.
tasks_to_answer() {
  local k
  for ((k = 0; k < chunks; k++)); do
    answered "$k" && continue
    echo $((k / per_task))
    rm -f -- "$(log_of "$k")"
    k=$(((k / per_task + 1) * per_task - 1))  # on to the next task's first part
  done
}

# What the engine said of the task that answers part K.
log_of() { printf '%s/task.%06d.log' "$work" $(($1 / per_task)); }

# "part T", or with a list, its file, or the files T·FILES_PER_TASK and on.
task_name() {
  local first=$(($1 * per_task)) last=$((($1 + 1) * per_task))
  [ "$last" -le "$chunks" ] || last=$chunks
  if [ "$last" -gt $((first + 1)) ]; then
    echo "the files $((first + 1)) to $last listed (task $1)"
  else
    part_name "$first"
  fi
}

# answered K: whether part K was answered whole (with --keep-going, perhaps
# with lines left out).
answered() {
  local part status
  part=$work/part.$(printf '%06d' "$1")
  status=$(cat "$part.status" 2>/dev/null) || return 1
  [ "$status" = 0 ] && return 0
  [ "$status" = 1 ] && [ -n "$keep_going" ] && tail -n 1 "$part.err" | grep -qE '^rangestats: [0-9]+ lines? not answered$'
}

# The command that answers the parts left, for a message: with every
# setting that the run was made with.
resume_command() {
  printf 'RESUME=%q CHUNK_LINES=%q ' "$work" "$lines"
  [ "$per_task" = 1 ] || printf 'FILES_PER_TASK=%q ' "$per_task"
  [ -z "${WORK:-}" ] || printf 'WORK=%q ' "$WORK"
  printf '%q ' "$0" "${resume_args[@]}"
}

# started K: whether part K was begun: its status, its messages, or a
# task's own files left by a task that was killed; or, where every part
# before it in its task has its status, what the engine said of the task
# (a task answers its parts in turn: past one that it left unfinished, it
# began none).
started() {
  local part k
  part=$work/part.$(printf '%06d' "$1")
  [ -e "$part.status" ] || [ -e "$part.err" ] || compgen -G "$part.*.err" >/dev/null && return 0
  for ((k = $1 / per_task * per_task; k < $1; k++)); do
    [ -e "$work/part.$(printf '%06d' "$k").status" ] || return 1
  done
  [ -s "$(log_of "$1")" ] ||
    { [ -s "$work/joblog" ] && awk -v t=$(($1 / per_task)) 'NR > 1 && $NF == t { found = 1 } END { exit !found }' "$work/joblog"; }
}

# finish [ARG]...: when every part was answered, their answers in order to
# OUT (written whole, then renamed) and the work space removed; the
# messages of each part with the whole file's name and lines; with
# --keep-going, the count of lines left out, and status 1. Otherwise the
# messages, the parts' answers kept for a resume with the same ARGs (the
# script's own), and status 1, OUT not written.
finish() {
  local k part failed=0 unstarted=0 skipped=0 n full=''
  # A full file system writes no status: said as such, and the work space removed.
  n=$(df -Pk -- "$work" | awk 'NR == 2 { print $4 }')
  [ -z "$n" ] || [ "$n" -ge 64 ] || full=1
  [ "$(stamp "$pairs")" = "$(cat "$work/input")" ] ||
    fail join "$pairs has changed while it was answered (the work space $work is kept)"
  if [ -n "$files" ]; then
    for ((k = 0; k < chunks; k++)); do
      [ "$(stamp "$(file_of "$k")" 2>/dev/null)" = "${list_stamps[k]}" ] ||
        fail join "$(file_of "$k") has changed while it was answered (the work space $work is kept: $(resume_command))"
    done
  fi
  for ((k = 0; k < chunks; k++)); do
    part=$work/part.$(printf '%06d' "$k")
    if [ -s "$part.err" ]; then  # each part's messages, as one run says them
      n=$(sed -nE 's/^rangestats: ([0-9]+) lines? not answered$/\1/p' "$part.err")
      skipped=$((skipped + ${n:-0}))
      grep -vE '^rangestats: [0-9]+ lines? not answered$' "$part.err" |
        { if [ "$k" -gt 0 ]; then grep -v '^rangestats: --all formatted with ' || true; else cat; fi; } |
        as_one_run_says "$k" >&2
    fi
    answered "$k" && continue
    if ! started "$k"; then
      unstarted=$((unstarted + 1))
      continue
    fi
    failed=$((failed + 1))
    if [ ! -e "$part.status" ] || [ ! -s "$part.err" ]; then  # no word of its own: the engine's
      echo "$prog: $(part_place "$k") not answered (status: $(cat "$part.status" 2>/dev/null || echo none)${full:+; its file system is full: No space left on device})" >&2
      [ -s "$(log_of "$k")" ] && sed 's/^/  /' "$(log_of "$k")" >&2
    fi
  done
  if [ -n "$full" ] && [ $((failed + unstarted)) -gt 0 ]; then
    rm -rf -- "$work"
    fail join "$(dirname -- "$work"): No space left on device; the work space is removed: make room, or name a folder with room (WORK=FOLDER), and run again"
  fi
  if [ $((failed + unstarted)) -gt 0 ]; then
    echo "$prog: $((failed + unstarted)) of $chunks $([ -n "$files" ] && echo files || echo parts) not answered ($failed failed, $unstarted not started); the answers of the others are kept: $(resume_command)" >&2
    exit 1
  fi
  local joined=0
  if [ -n "$each" ]; then
    write_each
  else
    join_parts >"$out.partial" || joined=$?
  fi
  if [ "$joined" != 0 ]; then
    rm -f -- "$out.partial"
    [ "$joined" != 2 ] || fail join "the files' CSV headers differ; the work space $work is kept"
    fail join "cannot write $out.partial (the work space $work is kept)"
  fi
  [ -n "$each" ] || mv -- "$out.partial" "$out" || fail join "cannot rename $out.partial"
  rm -rf -- "$work"
  if [ "$skipped" -gt 0 ]; then
    echo "rangestats: $skipped line$([ "$skipped" = 1 ] || echo s) not answered" >&2
    exit 1
  fi
}

# as_one_run_says K: part K's messages on standard input as one run over
# the whole says them: with the file's name as the list gives it, or with
# the whole file's lines.
as_one_run_says() {
  if [ -n "$files" ]; then
    listed_name "$(file_of "$1")" "$(part_name "$1")"
  else
    whole_file_lines $(($1 * lines))
  fi
}

# Where part K is, for a message: its file and its place in the list, or
# the lines of PAIRS it starts at.
part_place() {
  if [ -z "$files" ]; then
    echo "part $1 of $pairs (from line $(($1 * lines + 1)))"
  elif [ -n "$listed" ]; then
    echo "$(part_name "$1") (file $(($1 + 1)) named)"
  else
    echo "$(part_name "$1") (line $(($1 + 1)) of $pairs_name)"
  fi
}

# The first line of a part's answers, without a UTF-8 byte-order mark or a CR.
header_of() { head -n 1 -- "$1" | sed $'1s/^\xef\xbb\xbf//; s/\r$//'; }

# join_parts: the answers of every part in order. The files of a list, with
# --csv, each begin with their header: the first file's is kept, and each
# other's must be the same, as one run over all of them wants it (but for a
# byte-order mark before it and the line's end).
join_parts() {
  local k part first='' header csv='' option
  if [ -n "$files" ]; then
    for option in "${options[@]}"; do [ "$option" != --csv ] || csv=1; done
    for option in "${options[@]}"; do [ "$option" != --no-header ] || csv=''; done
  fi
  for ((k = 0; k < chunks; k++)); do
    part=$work/part.$(printf '%06d' "$k").out
    if [ -z "$csv" ] || [ "$k" = 0 ] || [ ! -s "$part" ]; then
      cat -- "$part" || return 1
      [ "$k" != 0 ] || first=$(header_of "$part")
      continue
    fi
    header=$(header_of "$part")
    [ "$header" = "$first" ] || {
      echo "$prog: $(part_name "$k"):1: the header differs from the first file's: $(printf '%q' "$header") (answer it apart)" >&2
      return 2
    }
    tail -n +2 -- "$part" || return 1
  done
}

# write_each: each file's answers to its output, written beside it and
# renamed into place only once every one is written.
write_each() {
  local k target
  for ((k = 0; k < chunks; k++)); do
    target=$(output_of "$k")
    cp -- "$work/part.$(printf '%06d' "$k").out" "$target.partial" || {
      for ((; k >= 0; k--)); do rm -f -- "$(output_of "$k").partial"; done
      fail join "cannot write $target.partial (the work space $work is kept)"
    }
  done
  for ((k = 0; k < chunks; k++)); do
    target=$(output_of "$k")
    mv -- "$target.partial" "$target" || fail join "cannot rename $target.partial"
  done
}

# listed_name FULL NAME: the messages on standard input with the file's
# full path, as the task named it, written as the list names it.
listed_name() {
  FULL=$1 NAME=$2 awk '{
    rest = $0; said = ""
    while ((at = index(rest, ENVIRON["FULL"])) > 0) {
      said = said substr(rest, 1, at - 1) ENVIRON["NAME"]
      rest = substr(rest, at + length(ENVIRON["FULL"]))
    }
    print said rest
  }'
}

# whole_file_lines BEFORE: the messages on standard input with
# /dev/stdin:N: written PAIRS:(BEFORE + N): and /dev/stdin elsewhere PAIRS.
whole_file_lines() {
  PAIRS=$pairs_name BEFORE=$1 awk '{
    rest = $0; said = ""
    while ((at = index(rest, "/dev/stdin")) > 0) {
      said = said substr(rest, 1, at - 1) ENVIRON["PAIRS"]
      rest = substr(rest, at + 10)
      if (match(rest, /^:[0-9]+:/)) {
        said = said ":" (ENVIRON["BEFORE"] + substr(rest, 2, RLENGTH - 2)) ":"
        rest = substr(rest, RLENGTH + 1)
      }
    }
    print said rest
  }'
}
