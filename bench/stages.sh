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
# Usage: bench/stages.sh [path/to/rangestats]   PAIRS=10000000
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/release/rangestats}")
pairs=${PAIRS:-10000000}
work=$(mktemp -d "${TMPDIR_FAST:-/dev/shm}/rangestats-stages.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/gen" bench/gen_pairs.c
"$work/gen" "$pairs" >"$work/pairs"
TIMEFORMAT='%U %S'
cpu=$( { time taskset -c 0 "$bin" --all "$work/pairs" >"$work/out"; } 2>&1 )
perf record -q -F 10000 -o "$work/perf.data" taskset -c 0 "$bin" --all "$work/pairs" >"$work/out" 2>/dev/null
perf report -i "$work/perf.data" --stdio --sort sym --percent-limit 0 2>/dev/null >"$work/report"
avx512=$(grep -o 'rangestats::(anonymous namespace)::read_windows_in<(rangestats::Pairs)0>' "$work/report" | head -1 || true)
if [ -n "$avx512" ]; then
  perf annotate -i "$work/perf.data" --stdio -s "$avx512" 2>/dev/null >"$work/annotate" || true
else
  : >"$work/annotate"
fi
python3 - "$work" "$pairs" $cpu <<'PY'
import re, sys
work, pairs, user, system = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
ns = (user + system) * 1e9 / pairs
stages = {}
def add(stage, pct):
    stages[stage] = stages.get(stage, 0) + pct
READ_KERNEL = ("copy_to_iter", "filemap_", "shmem_file_read", "read_iter", "touch_atime", "vfs_read", "ksys_read")
WRITE_KERNEL = ("copy_folio_from", "shmem_write", "list_del", "shmem_add", "alloc", "vm_enough", "get_page",
                "folio", "generic_perform_write", "lru", "clear_page", "memcg", "write")
for line in open(f"{work}/report"):
    m = re.match(r"\s+([\d.]+)%\s+\[(.)\]\s+(.*)", line)
    if not m:
        continue
    pct, kernel, sym = float(m.group(1)), m.group(2) == "k", m.group(3)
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
print(f"{pairs} pairs, one processor: {user + system:.3f} s of processor time, {ns:.1f} ns a pair")
print("| stage | share | ns a pair |")
print("|---|---|---|")
for stage, pct in stages.items():
    print(f"| {stage} | {pct:.1f}% | {pct * ns / 100:.1f} |")
    if stage == "read whole pairs from windows" and sum(halves) > 0:
        for name, part in zip(("classify, check the shape", "convert, check the range, store"), halves):
            share = pct * part / sum(halves)
            print(f"| - {name} | {share:.1f}% | {share * ns / 100:.1f} |")
PY
