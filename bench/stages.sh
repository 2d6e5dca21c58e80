#!/usr/bin/env bash
# Where the processor time of `rangestats --all` goes, stage by stage, in
# nanoseconds a pair: both threads pinned to one processor (so the time is
# all the work there is), perf's samples sorted into stages by function and
# scaled by the run's user and system time. The stages: reading whole pairs
# from windows (and, with AVX-512, its two halves: classifying the window
# and checking its shape, line rule included, then converting the numbers,
# checking their range and storing them), reading an integer at a time,
# counting line ends, counting and formatting, the kernel's copy of the
# input, its writing of the answers to tmpfs, and the rest (threads,
# interrupts). Needs perf (Debian: linux-perf) and permission to use it.
# With CPUS=0,1 the run has those processors instead, as --all runs on a
# machine of two: the time is then also split between the two threads (the
# reading one, which started the process, first), which share the work as
# their loads allow.
# Usage: bench/stages.sh [path/to/rangestats]   PAIRS=10000000  CPUS=0
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/release/rangestats}")
pairs=${PAIRS:-10000000}
cpus=${CPUS:-0}
work=$(mktemp -d "${TMPDIR_FAST:-/dev/shm}/rangestats-stages.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/gen" bench/gen_pairs.c
"$work/gen" "$pairs" >"$work/pairs"
TIMEFORMAT='%U %S'
cpu=$( { time taskset -c "$cpus" "$bin" --all "$work/pairs" >"$work/out"; } 2>&1 )
perf record -q -F 10000 -o "$work/perf.data" taskset -c "$cpus" "$bin" --all "$work/pairs" >"$work/out" 2>/dev/null
perf report -i "$work/perf.data" --stdio --sort pid,sym --percent-limit 0 2>/dev/null >"$work/report"
avx512=$(grep -o 'rangestats::(anonymous namespace)::read_windows_in<(rangestats::Pairs)0>' "$work/report" | head -1 || true)
if [ -n "$avx512" ]; then
  perf annotate -i "$work/perf.data" --stdio -s "$avx512" 2>/dev/null >"$work/annotate" || true
else
  : >"$work/annotate"
fi
python3 - "$work" "$pairs" "$cpus" $cpu <<'PY'
import re, sys
work, pairs, cpus, user, system = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
ns = (user + system) * 1e9 / pairs
stages, threads = {}, {}
def add(stage, pct):
    stages.setdefault(stage, {})
    stages[stage][tid] = stages[stage].get(tid, 0) + pct
READ_KERNEL = ("copy_to_iter", "filemap_", "shmem_file_read", "read_iter", "touch_atime", "vfs_read", "ksys_read")
WRITE_KERNEL = ("copy_folio_from", "shmem_write", "list_del", "shmem_add", "alloc", "vm_enough", "get_page",
                "folio", "generic_perform_write", "lru", "clear_page", "memcg", "write")
for line in open(f"{work}/report"):
    m = re.match(r"\s+([\d.]+)%\s+(\d+):\S+\s+\[(.)\]\s+(.*)", line)
    if not m:
        continue
    pct, tid, kernel, sym = float(m.group(1)), int(m.group(2)), m.group(3) == "k", m.group(4)
    threads[tid] = threads.get(tid, 0) + pct
    if "read_window" in sym or "read_common_pairs" in sym:
        add("read whole pairs from windows", pct)
    elif "Scanner::" in sym or "gather_pairs" in sym:
        add("read an integer at a time", pct)
    elif "count_lines" in sym:
        add("count line ends", pct)
    elif "write_answers" in sym or "answer_batch" in sym:
        add("count and format", pct)
    elif kernel and any(k in sym for k in READ_KERNEL):
        add("kernel: copy the input", pct)
    elif kernel and any(k in sym for k in WRITE_KERNEL):
        add("kernel: write the answers", pct)
    else:
        add("threads, interrupts, the rest", pct)
# The AVX-512 reader's samples (--all reads by line), split at its first
# compression: before it, the window classified and its shape checked; from
# it, the numbers placed, converted, checked and stored.
halves, placing = [0.0, 0.0], False
for line in open(f"{work}/annotate"):
    m = re.match(r"\s+([\d.]+) :\s+[0-9a-f]+:\s+(\S+)", line)
    if m:
        placing = placing or m.group(2) == "vpcompressb"
        halves[1 if placing else 0] += float(m.group(1))
where = "one processor" if "," not in cpus and "-" not in cpus else f"processors {cpus}"
print(f"{pairs} pairs, {where}: {user + system:.3f} s of processor time, {ns:.1f} ns a pair")
order = sorted(threads)  # the reading thread, which started the process, first
split = len(order) == 2
head = " reading thread | the other |" if split else ""
print(f"| stage | share | ns a pair |{head}")
print("|---|---|---|" + ("---|---|" if split else ""))
def row(name, pct, parts):
    cells = "".join(f" {parts.get(t, 0) * ns / 100:.1f} |" for t in order) if split else ""
    print(f"| {name} | {pct:.1f}% | {pct * ns / 100:.1f} |{cells}")
for stage, parts in stages.items():
    pct = sum(parts.values())
    row(stage, pct, parts)
    if stage == "read whole pairs from windows" and sum(halves) > 0:
        for name, part in zip(("classify, check the shape", "convert, check the range, store"), halves):
            row(f"- {name}", pct * part / sum(halves), {t: v * part / sum(halves) for t, v in parts.items()})
if split:
    row("all", 100.0, threads)
PY
