#!/usr/bin/env bash
# rangestats --all on compressed files against the decompressors alone and
# against the pipe a user would write otherwise: 10^7 random pairs
# (bench/gen_pairs.c, a fixed seed) as gzip -6 and zstd -3, on tmpfs. Runs go
# in turn, one of each a round; the figures are medians over the rounds of
# each command's processor time (user and system, of every process of a
# pipe) and wall-clock time, and of their ratios to the decompressor alone.
# Every way must write the same bytes as --all on the plain file.
# Usage: bench/compressed.sh [path/to/rangestats]   PAIRS=10000000 RUNS=5
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/release/rangestats}")
pairs=${PAIRS:-10000000}
runs=${RUNS:-5}
for tool in gzip zstd cc python3; do
  command -v "$tool" >/dev/null || { echo "bench/compressed.sh needs $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR_FAST:-/dev/shm}/rangestats-compressed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/gen" bench/gen_pairs.c
"$work/gen" "$pairs" >"$work/pairs.txt"
gzip -6 -c "$work/pairs.txt" >"$work/pairs.txt.gz"
zstd -3 -q -c "$work/pairs.txt" >"$work/pairs.txt.zst"
"$bin" --all "$work/pairs.txt" >"$work/want"

python3 - "$work" "$bin" "$runs" <<'PY'
import filecmp, os, shutil, statistics, subprocess, sys, time
work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def run(command, out):  # processor seconds of the shell and its children, and wall seconds
    before = os.times()
    start = time.monotonic()
    with open(out, "wb") as o:
        subprocess.run(["bash", "-c", "set -o pipefail; " + command], stdout=o, check=True)
    wall = time.monotonic() - start
    after = os.times()
    return after.children_user - before.children_user + after.children_system - before.children_system, wall
for fmt, decompressors in (("gz", ["gzip -dc", "igzip -dc"]), ("zst", ["zstd -dc"])):
    file = f"{work}/pairs.txt.{fmt}"
    ways = [(d, f"{d} {file}", False) for d in decompressors if shutil.which(d.split()[0])]
    ways += [(f"{ways[0][0]} | rangestats --all", f"{ways[0][1]} | {binary} --all", True),
             ("rangestats --all FILE", f"{binary} --all {file}", True)]
    for name, command, answers in ways:
        if answers:
            run(command, f"{work}/out")
            if not filecmp.cmp(f"{work}/want", f"{work}/out", shallow=False):
                sys.exit(f"{name}: other bytes than --all on the plain file")
    times = {name: [] for name, _, _ in ways}
    for _ in range(runs):
        for name, command, _ in ways:
            times[name].append(run(command, "/dev/null"))
    # the fastest decompressor alone
    floor = min((w[0] for w in ways[:-2]), key=lambda n: statistics.median(t[0] for t in times[n]))
    print(f"\n.{fmt} ({runs} rounds), medians: processor time, wall time, and each / {floor}'s")
    for name, _, _ in ways:
        cpu = [t[0] for t in times[name]]
        ratio = statistics.median(a[0] / b[0] for a, b in zip(times[name], times[floor]))
        wall_ratio = statistics.median(a[1] / b[1] for a, b in zip(times[name], times[floor]))
        print(f"  {name:<34}{statistics.median(cpu):>8.3f}s{statistics.median(t[1] for t in times[name]):>8.3f}s"
              f"{ratio:>8.3f}{wall_ratio:>8.3f}")
PY
