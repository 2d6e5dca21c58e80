#!/usr/bin/env bash
# The whole-process cost of rangestats against the least a process can cost:
# a static C program that reads stdin once and writes a fixed answer.
#   - instructions, counted by callgrind (repeatable on a busy machine), at
#     range widths 1, 10, 10^6 and 2^32;
#   - wall-clock medians over many runs of each.
# Exits 1 when rangestats costs more than 1.10x the floor at any width, or the
# widest range more than 1.02x the narrowest.
# Usage: bench/process.sh [path/to/rangestats]   (default: the release build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-300}

bin=${1:-build/release/rangestats}
if [ $# -eq 0 ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target rangestats >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/floor.c" <<'C'
#include <unistd.h>
int main(void) {
    char buf[4096];
    (void)read(0, buf, sizeof buf);
    static const char answer[] = "5 5 3\n5\n";
    (void)write(1, answer, sizeof answer - 1);
    return 0;
}
C
cc -O2 -static -o "$work/floor" "$work/floor.c"

# Instructions for one run with $2 on stdin, in an empty environment (the C
# library's start-up reads every environment variable, so a fixed one keeps
# the counts comparable).
instructions() {
  printf '%s\n' "$2" | env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

status=0
printf '%-24s %-6s %12s %10s %7s\n' input width rangestats floor ratio
narrowest=
for row in '0 0:1' '1 10:10' '1 1000000:10^6' '-2147483648 2147483647:2^32'; do
  input=${row%%:*}
  width=${row##*:}
  ours=$(instructions "$bin" "$input")
  floor=$(instructions "$work/floor" "$input")
  ratio=$(awk -v a="$ours" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')
  printf '%-24s %-6s %12d %10d %7s\n' "'$input'" "$width" "$ours" "$floor" "$ratio"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }' || { echo "  over 1.10x the floor"; status=1; }
  narrowest=${narrowest:-$ours}
  widest=$ours
done
growth=$(awk -v a="$widest" -v b="$narrowest" 'BEGIN { printf "%.4f", a / b }')
echo "widest / narrowest: $growth"
awk -v g="$growth" 'BEGIN { exit !(g <= 1.02) }' || { echo "  over 1.02x"; status=1; }

echo
echo "wall clock, median of $runs runs each (input '-2147483648 2147483647'):"
python3 - "$bin" "$work/floor" "$runs" <<'PY'
import statistics, subprocess, sys, time
binary, floor, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = b"-2147483648 2147483647\n"
times = {binary: [], floor: []}
for _ in range(runs):
    for prog in (binary, floor):  # interleaved, so drift hits both alike
        t = time.perf_counter_ns()
        subprocess.run([prog], input=data, stdout=subprocess.DEVNULL, check=True, env={})
        times[prog].append(time.perf_counter_ns() - t)
ours, base = statistics.median(times[binary]), statistics.median(times[floor])
print(f"  rangestats {ours / 1000:8.1f} us   floor {base / 1000:8.1f} us   ratio {ours / base:.3f}")
PY
exit $status
