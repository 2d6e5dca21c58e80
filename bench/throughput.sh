#!/usr/bin/env bash
# Throughput of `rangestats --all` against the cost of moving the bytes and
# against the obvious ways to answer a file of pairs:
#   - the I/O floor: a C program that reads the pairs into its memory (reads
#     of 512 KiB) and writes as many bytes as the answers hold (writes of
#     1 MiB), doing nothing else;
#   - `cat pairs > out` plus `cat answers > out`, for comparison only: between
#     files, cat has the kernel copy the bytes (copy_file_range), which a
#     program that looks at every byte cannot do;
#   - a C scanf("%d %d")/printf loop, closed form, -O2;
#   - a C++ std::cin/std::cout loop (unsynced), -O2;
#   - mawk and Python closed-form programs (timed on a tenth of the file and
#     scaled, as they are slow).
# rangestats is also timed reading the file as an operand (`--all FILE`,
# which must be no slower), writing a table row per pair (`--all --table`)
# or CSV rows (`--all --csv`), each within 1.2x of `--all`, reading the pairs
# free-form (`--free-form`), reading them with CR LF line ends (within 1.1x:
# the file is a line end a pair larger), with the general formatter and reader
# (RANGESTATS_SIMD=sse2, within 1.2x), and, like the floor, pinned to one
# processor (taskset -c 0), where its two threads share one core.
# Limits, each a median of the rounds' ratios: --all within 1.5x the floor,
# 2.5x pinned, at least 20x faster than the scanf loop, peak RSS 8 MiB.
# The file of random pairs is made with a fixed seed; rangestats and the scanf
# loop must answer it identically before anything is timed. All runs read a
# file on tmpfs and write to tmpfs.
# Usage: bench/throughput.sh [path/to/rangestats]
#   PAIRS=10000000 (pairs in the file)  RUNS=7 (timed runs of each)
#   CHECK_ONLY=1: make a small file and check the answers, no timing (for CI).
#   SHOW_RUNS=1: print every run's time too.
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${PAIRS:-10000000}
runs=${RUNS:-7}
bin=$(realpath "${1:-build/release/rangestats}")
[ "${CHECK_ONLY:-0}" = 1 ] && pairs=${PAIRS:-200000}

work=$(mktemp -d "${TMPDIR_FAST:-/dev/shm}/rangestats-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The I/O floor: reads all of stdin, and writes argv[1] bytes as it goes, in
# proportion to what it has read.
cat >"$work/io_floor.c" <<'C'
#include <stdlib.h>
#include <unistd.h>
static char in[1 << 19], out[1 << 20];
int main(int argc, char **argv) {
    long long total_out = atoll(argv[1]), total_in = atoll(argv[2]), read_in = 0, written = 0;
    ssize_t n;
    while ((n = read(0, in, sizeof in)) > 0) {
        read_in += n;
        for (long long due = total_out * read_in / total_in; due - written >= (long long)sizeof out;
             written += sizeof out) {
            if (write(1, out, sizeof out) != (ssize_t)sizeof out) return 1;
        }
    }
    if (written < total_out && write(1, out, (size_t)(total_out - written)) != total_out - written) return 1;
    return 0;
}
C
# The reference answers: scanf, the closed form in 64-bit arithmetic, printf.
cat >"$work/scanf_loop.c" <<'C'
#include <stdio.h>
static long long fdiv(long long x, long long m) { return x / m - (x % m != 0 && x < 0); }
static long long mult(long long a, long long b, long long m) { return fdiv(b, m) - fdiv(a - 1, m); }
int main(void) {
    int a, b;
    while (scanf("%d %d", &a, &b) == 2) {
        long long even = 0, odd = 0, m = 0;
        if (a <= b) {
            even = mult(a, b, 2);
            odd = (long long)b - a + 1 - even;
            m = mult(a, b, 3) - mult(a, b, 21);
        }
        long long top = even > odd ? even : odd;
        top = top > m ? top : m;
        printf("%lld %lld %lld\n%lld\n", even, odd, m, top);
    }
    return 0;
}
C
cat >"$work/cin_loop.cpp" <<'C'
#include <algorithm>
#include <iostream>
static long long fdiv(long long x, long long m) { return x / m - (x % m != 0 && x < 0); }
static long long mult(long long a, long long b, long long m) { return fdiv(b, m) - fdiv(a - 1, m); }
int main() {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    int a, b;
    while (std::cin >> a >> b) {
        long long even = 0, odd = 0, m = 0;
        if (a <= b) {
            even = mult(a, b, 2);
            odd = (long long)b - a + 1 - even;
            m = mult(a, b, 3) - mult(a, b, 21);
        }
        std::cout << even << ' ' << odd << ' ' << m << '\n' << std::max({even, odd, m}) << '\n';
    }
}
C
cat >"$work/closed.awk" <<'AWK'
function fdiv(x, m,   q) { q = int(x / m); if (q * m > x) q--; return q }
function mult(a, b, m) { return fdiv(b, m) - fdiv(a - 1, m) }
{
    a = $1; b = $2; e = 0; o = 0; m = 0
    if (a <= b) { e = mult(a, b, 2); o = b - a + 1 - e; m = mult(a, b, 3) - mult(a, b, 21) }
    t = e > o ? e : o; t = t > m ? t : m
    printf "%d %d %d\n%d\n", e, o, m, t
}
AWK
cat >"$work/closed.py" <<'PY'
import sys
def mult(a, b, m):
    return b // m - (a - 1) // m
out = []
data = sys.stdin.buffer.read().split()
for i in range(0, len(data) - 1, 2):
    a, b = int(data[i]), int(data[i + 1])
    e = o = m = 0
    if a <= b:
        e = mult(a, b, 2); o = b - a + 1 - e; m = mult(a, b, 3) - mult(a, b, 21)
    out.append(f"{e} {o} {m}\n{max(e, o, m)}\n")
sys.stdout.write("".join(out))
PY
# Runs a command and prints its peak resident set size (KiB) on stderr. Python
# cannot: a child forked from it inherits its peak, which survives exec.
cat >"$work/peak_rss.c" <<'C'
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
extern char **environ;
int main(int argc, char **argv) {
    pid_t pid;
    int status;
    struct rusage usage;
    if (argc < 2 || posix_spawnp(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) return 127;
    if (wait4(pid, &status, 0, &usage) != pid) return 127;
    fprintf(stderr, "%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
C
cc -O2 -o "$work/gen" bench/gen_pairs.c
cc -O2 -static -o "$work/peak_rss" "$work/peak_rss.c"
cc -O2 -o "$work/scanf_loop" "$work/scanf_loop.c"
cc -O2 -o "$work/io_floor" "$work/io_floor.c"
c++ -O2 -o "$work/cin_loop" "$work/cin_loop.cpp"

"$work/gen" "$pairs" >"$work/pairs"
head -n $((pairs / 10)) "$work/pairs" >"$work/pairs.tenth"
sed 's/$/\r/' "$work/pairs" >"$work/pairs.crlf"
"$work/scanf_loop" <"$work/pairs" >"$work/answers"
"$bin" --all <"$work/pairs" >"$work/ours"
cmp "$work/answers" "$work/ours" || { echo "rangestats --all and the scanf loop disagree"; exit 1; }
"$bin" --all "$work/pairs" | cmp - "$work/answers" || { echo "rangestats --all FILE disagrees"; exit 1; }
"$bin" --all --table "$work/pairs" >"$work/table"
paste -d' ' "$work/pairs" <(paste -d' ' - - <"$work/answers" | cut -d' ' -f1-4) | cmp - "$work/table" ||
  { echo "rangestats --all --table disagrees with the scanf loop"; exit 1; }
"$bin" --all --csv "$work/pairs" | cmp - <({ echo a,b,even,odd,div3_not7,largest; tr ' ' , <"$work/table"; }) ||
  { echo "rangestats --all --csv disagrees with --all --table"; exit 1; }
"$bin" --all --free-form "$work/pairs" | cmp - "$work/answers" || { echo "rangestats --all --free-form disagrees"; exit 1; }
"$bin" --all "$work/pairs.crlf" | cmp - "$work/answers" || { echo "rangestats --all disagrees on CR LF line ends"; exit 1; }
for prog in "$work/cin_loop" "mawk -f $work/closed.awk" "python3 $work/closed.py"; do
  $prog <"$work/pairs.tenth" | cmp - <(head -n $((pairs / 10 * 2)) "$work/answers") ||
    { echo "$prog disagrees with the scanf loop"; exit 1; }
done
in_mb=$(( $(stat -c %s "$work/pairs") ))
out_mb=$(( $(stat -c %s "$work/answers") ))
echo "$pairs pairs: $((in_mb / 1000000)) MB in, $((out_mb / 1000000)) MB out; all answers agree"
[ "${CHECK_ONLY:-0}" = 1 ] && exit 0

python3 - "$work" "$bin" "$runs" "$in_mb" "$out_mb" <<'PY'
import os, random, statistics, subprocess, sys, time
work, binary, runs, in_bytes, out_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
out = f"{work}/out"
def run(cmd, src, env=None):
    with open(src, "rb") as i, open(out, "wb") as o:
        t = time.perf_counter()
        subprocess.run(cmd, stdin=i, stdout=o, env=env, check=True)
        return time.perf_counter() - t
def peak_rss(cmd, env=None):  # MiB
    with open(f"{work}/pairs", "rb") as i, open(out, "wb") as o:
        got = subprocess.run([f"{work}/peak_rss"] + cmd, stdin=i, stdout=o, stderr=subprocess.PIPE, env=env, check=True)
        return int(got.stderr) / 1024
no_avx512 = dict(os.environ, RANGESTATS_SIMD="sse2")
pin = ["taskset", "-c", "0"]
full, tenth = f"{work}/pairs", f"{work}/pairs.tenth"
OURS, FLOOR, SCANF = "rangestats --all", "I/O floor (read the pairs, write the answers' bytes)", "C scanf/printf loop, -O2"
PINNED, FLOOR_PINNED = "rangestats --all, one core", "I/O floor, one core"
GENERIC = "rangestats --all, RANGESTATS_SIMD=sse2"
CRLF = "rangestats --all, CR LF line ends"
fast = [  # name, how to time it once (seconds for the whole file)
    (OURS, lambda: run([binary, "--all"], full)),
    ("rangestats --all FILE", lambda: run([binary, "--all", full], "/dev/null")),
    ("rangestats --all --table", lambda: run([binary, "--all", "--table"], full)),
    ("rangestats --all --csv", lambda: run([binary, "--all", "--csv"], full)),
    ("rangestats --all --free-form", lambda: run([binary, "--all", "--free-form"], full)),
    (CRLF, lambda: run([binary, "--all"], f"{work}/pairs.crlf")),
    (GENERIC, lambda: run([binary, "--all"], full, env=no_avx512)),
    (PINNED, lambda: run(pin + [binary, "--all"], full)),
    (FLOOR, lambda: run([f"{work}/io_floor", str(out_bytes), str(in_bytes)], full)),
    (FLOOR_PINNED, lambda: run(pin + [f"{work}/io_floor", str(out_bytes), str(in_bytes)], full)),
    ("cat pairs, cat answers (copied by the kernel)",
     lambda: run(["cat"], full) + run(["cat"], f"{work}/answers")),
]
slow = [
    (SCANF, lambda: run([f"{work}/scanf_loop"], full)),
    ("C++ cin/cout loop (unsynced), -O2", lambda: run([f"{work}/cin_loop"], full)),
    ("mawk, closed form (a tenth, x10)", lambda: 10 * run(["mawk", "-f", f"{work}/closed.awk"], tenth)),
    ("Python, closed form (a tenth, x10)", lambda: 10 * run(["python3", f"{work}/closed.py"], tenth)),
]
# The speed of these shared machines drifts by a third over seconds, so each
# ratio is taken within a round, where the commands run back to back in a new
# order each time (a run right after a large one can pay for the memory the
# other gave back), and the median of the rounds' ratios is shown. The fast
# commands run in rounds of their own; each slow one is paired with a run of
# rangestats --all just before it.
times = {name: [] for name, _ in fast + slow}
to_floor = {name: [] for name, _ in fast}
vs_ours = {name: [] for name, _ in fast + slow}
order = random.Random(1)
for _ in range(runs):
    got = {name: timed() for name, timed in order.sample(fast, len(fast))}
    for name, t in got.items():
        times[name].append(t)
        to_floor[name].append(t / got[FLOOR_PINNED if name == PINNED else FLOOR])
        vs_ours[name].append(t / got[OURS])
for _ in range(max(3, runs // 2)):
    for name, timed in order.sample(slow, len(slow)):
        ours = dict(fast)[OURS]()
        t = timed()
        times[name].append(t)
        vs_ours[name].append(t / ours)
med = {name: statistics.median(t) for name, t in times.items()}
if os.environ.get("SHOW_RUNS"):
    for name, t in times.items():
        print(name, " ".join(f"{x:.3f}" for x in t))
print(f"\nmedians of {runs} rounds (the slow references: {max(3, runs // 2)}); MB/s of the pairs file read;")
print("ratios taken within each round, then their median (pinned: against the floor pinned too)")
print("| command | time | MB/s | vs the I/O floor | vs rangestats --all |")
print("|---|---|---|---|---|")
for name, _ in fast + slow:
    floor_ratio = f"{statistics.median(to_floor[name]):.2f}x" if name in to_floor else ""
    print(f"| {name} | {med[name]:.3f} s | {in_bytes / med[name] / 1e6:.0f} | {floor_ratio} |"
          f" {statistics.median(vs_ours[name]):.2f}x |")
ratio = lambda name, against: statistics.median(against[name])
checks = [  # what, figure, limit, at most (or at least)
    ("--all vs the I/O floor", ratio(OURS, to_floor), 1.5, True),
    ("--all pinned to one core vs the floor pinned", ratio(PINNED, to_floor), 2.5, True),
    ("faster than the scanf loop", ratio(SCANF, vs_ours), 20, False),
    ("--all FILE vs --all", ratio("rangestats --all FILE", vs_ours), 1.1, True),
    ("--all --table vs --all", ratio("rangestats --all --table", vs_ours), 1.2, True),
    ("--all --csv vs --all", ratio("rangestats --all --csv", vs_ours), 1.2, True),
    ("--all on CR LF line ends vs --all", ratio(CRLF, vs_ours), 1.1, True),
    ("RANGESTATS_SIMD=sse2 vs --all", ratio(GENERIC, vs_ours), 1.2, True),
    ("peak RSS of --all (any layout or path), MiB",
     max(peak_rss([binary, "--all"] + more, env) for more in ([], ["--table"], ["--csv"]) for env in (None, no_avx512)),
     8, True),
]
ok = True
print()
for what, figure, limit, at_most in checks:
    met = figure <= limit if at_most else figure >= limit
    ok = ok and met
    print(f"{what}: {figure:.2f} ({'limit' if at_most else 'at least'} {limit}){'' if met else '  NOT MET'}")
print("ok" if ok else "NOT MET")
sys.exit(0 if ok else 1)
PY
