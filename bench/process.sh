#!/usr/bin/env bash
# The whole-process cost of rangestats against the least a process can cost:
# a C program that reads stdin once and writes a fixed answer, built and
# linked as the rangestats it is compared with.
#   - instructions, counted by callgrind (repeatable on a busy machine): the
#     static release build at range widths 1, 10, 10^6 and 2^32 against a
#     static floor, and the Debian package's binary (dynamic, hardened)
#     against a floor built with the same hardening flags;
#   - wall-clock medians over many runs of the static build and its floor.
# Exits 1 when rangestats costs more than 1.05x its floor in the static build
# or 1.12x in the package, or the widest range more than 1.02x the narrowest.
# (The package's binary imports dlopen and dlsym, which load the decompressors
# when a compressed input comes: 1,500 instructions at every start, 1.10x
# before them.)
# Usage: bench/process.sh [path/to/static/rangestats [path/to/package.deb or its binary]]
#   (defaults: the release and package presets' builds)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-300}

bin=${1:-build/release/rangestats}
packaged=${2:-build/package/rangestats}
if [ $# -eq 0 ]; then
  for preset in release package; do
    cmake --preset $preset >/dev/null
    cmake --build --preset $preset --target rangestats >/dev/null
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $packaged == *.deb ]]; then
  dpkg-deb -x "$packaged" "$work/root"
  packaged=$work/root/usr/bin/rangestats
fi
# Every binary runs from a path of the same length: the C library's start-up
# compares strings that the path shifts in memory, which moves the counts by
# tens of instructions.
cp "$bin" "$work/ours-static"
cp "$packaged" "$work/ours-hardened"
bin=$work/ours-static
packaged=$work/ours-hardened
cat >"$work/floor.c" <<'C'
#include <unistd.h>
int main(void) {
    char buf[4096];
    if (read(0, buf, sizeof buf) < 0) return 1;
    static const char answer[] = "5 5 3\n5\n";
    return write(1, answer, sizeof answer - 1) < 0;
}
C
cc -O2 -static -o "$work/base-static" "$work/floor.c"
cc -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=3 -fstack-clash-protection -fcf-protection -fPIE -pie \
   -Wl,-z,relro,-z,now -o "$work/base-hardened" "$work/floor.c"

# Instructions for one run with $2 on stdin, in an empty environment (the C
# library's start-up reads every environment variable, so a fixed one keeps
# the counts comparable).
instructions() {
  printf '%s\n' "$2" | env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

status=0
# One row: label, width, binary, floor, input, the largest ratio allowed.
row() {
  local ours floor ratio
  ours=$(instructions "$3" "$5")
  floor=$(instructions "$4" "$5")
  ratio=$(awk -v a="$ours" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')
  printf '%-34s %-6s %12d %10d %7s\n' "$1" "$2" "$ours" "$floor" "$ratio"
  awk -v a="$ours" -v b="$floor" -v m="$6" 'BEGIN { exit !(a <= m * b) }' || { echo "  over ${6}x the floor"; status=1; }
  last=$ours
}
printf '%-34s %-6s %12s %10s %7s\n' input width rangestats floor ratio
narrowest=
for r in '0 0:1' '1 10:10' '1 1000000:10^6' '-2147483648 2147483647:2^32'; do
  row "'${r%%:*}'" "${r##*:}" "$bin" "$work/base-static" "${r%%:*}" 1.05
  narrowest=${narrowest:-$last}
  widest=$last
done
row "package: '-2147483648 2147483647'" 2^32 "$packaged" "$work/base-hardened" '-2147483648 2147483647' 1.12
growth=$(awk -v a="$widest" -v b="$narrowest" 'BEGIN { printf "%.4f", a / b }')
echo "static build, widest / narrowest: $growth"
awk -v g="$growth" 'BEGIN { exit !(g <= 1.02) }' || { echo "  over 1.02x"; status=1; }
echo
echo "wall clock, median of $runs runs each (input '-2147483648 2147483647'):"
python3 - "$bin" "$work/base-static" "$runs" <<'PY'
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
