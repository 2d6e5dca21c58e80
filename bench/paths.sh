#!/usr/bin/env bash
# The fast paths of `rangestats --all` side by side: each that this processor
# runs (RANGESTATS_SIMD=sse2, avx2, avx512), on --all, --all --table and
# --all --from-csv --csv, and a second binary (an older release, say) with
# the paths it chooses itself. Runs go in turn, one of each a round, so
# that each ratio is taken within a round and a drift of the machine's
# speed falls on both; the figures are medians over the rounds, of the
# processor time (user and system) of each run and of the ratios.
# The pairs are random (bench/gen_pairs.c, a fixed seed), on tmpfs; every
# path must write the same bytes before anything is timed.
# Usage: bench/paths.sh [path/to/rangestats [path/to/other/rangestats]]
#   PAIRS=10000000  RUNS=9 (rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${PAIRS:-10000000}
runs=${RUNS:-9}
bin=$(realpath "${1:-build/release/rangestats}")
other=${2:+$(realpath "$2")}

work=$(mktemp -d "${TMPDIR_FAST:-/dev/shm}/rangestats-paths.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/gen" bench/gen_pairs.c
"$work/gen" "$pairs" >"$work/pairs.txt"
{ echo a,b; tr ' ' ',' <"$work/pairs.txt"; } >"$work/pairs.csv"

# The paths this processor runs: those that RANGESTATS_SIMD is not refused.
paths=()
for p in sse2 avx2 avx512; do
  if echo 1 2 | RANGESTATS_SIMD=$p "$bin" --all >/dev/null 2>&1; then paths+=("$p"); fi
done
echo "paths on this processor: ${paths[*]}"

python3 - "$work" "$bin" "$runs" "$other" "${paths[@]}" <<'PY'
import filecmp, os, statistics, subprocess, sys
work, binary, runs, other, paths = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5:]
modes = {"--all": ["--all", f"{work}/pairs.txt"],
         "--all --table": ["--all", "--table", f"{work}/pairs.txt"],
         "--all --from-csv --csv": ["--all", "--from-csv", "--csv", f"{work}/pairs.csv"]}
def env_of(path):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RANGESTATS_")}
    if path:
        env["RANGESTATS_SIMD"] = path
    return env
def run(program, args, path, out):  # seconds of processor time
    with open(out, "wb") as o:
        child = subprocess.Popen([program] + args, stdout=o, env=env_of(path))
        _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"{program} {' '.join(args)} (RANGESTATS_SIMD={path}): status {status}")
    return usage.ru_utime + usage.ru_stime
contenders = [(f"RANGESTATS_SIMD={p}", binary, p) for p in paths]
if other:
    print(f"other: {other}, with the paths it chooses itself")
    contenders.append(("other", other, ""))
for mode, args in modes.items():
    first = None
    for name, program, path in contenders:  # the same bytes from each
        out = f"{work}/out.{len(name)}"
        run(program, args, path, out)
        if first is None:
            first = out
        elif not filecmp.cmp(first, out, shallow=False):
            sys.exit(f"{mode}: {name} writes other bytes than {contenders[0][0]}")
    times = {name: [] for name, _, _ in contenders}
    for _ in range(runs):
        for name, program, path in contenders:
            times[name].append(run(program, args, path, f"{work}/out"))
    print(f"\n{mode} ({runs} rounds): median processor time, and median ratio to each")
    names = [name for name, _, _ in contenders]
    print(f"  {'':<34}{'time':>8}" + "".join(f"{'/ ' + n.split('=')[-1].split(' ')[0]:>12}" for n in names))
    for a in names:
        ratios = [statistics.median(x / y for x, y in zip(times[a], times[b])) for b in names]
        print(f"  {a:<34}{statistics.median(times[a]):>7.3f}s" + "".join(f"{r:>12.3f}" for r in ratios))
PY
