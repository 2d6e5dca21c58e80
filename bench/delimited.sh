#!/usr/bin/env bash
# Throughput of `rangestats --all --from-csv --csv` (each record written as it
# stood, then its four figures) against:
#   - `rangestats --all --csv` on the same pairs written "a b" a line (the
#     bound: within 2x);
#   - miller's `put` with the closed form, which writes the same table
#     (timed on a tenth of the rows of each file and scaled, as it is slow; the bound:
#     rangestats at least 100x faster).
# Two files of random pairs (bench/gen_pairs.c, a fixed seed): a two-column
# CSV "a,b", and a four-column one "id,a,b,name" whose name is quoted and
# holds a comma. Before anything is timed, rangestats and miller must write
# the same bytes for both. All runs read a file on tmpfs and write to tmpfs.
# Usage: bench/delimited.sh [path/to/rangestats]
#   ROWS=10000000  RUNS=5 (timed runs of each)
#   CHECK_ONLY=1: make small files and compare with miller, no timing (for CI).
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${ROWS:-10000000}
runs=${RUNS:-5}
bin=$(realpath "${1:-build/release/rangestats}")
[ "${CHECK_ONLY:-0}" = 1 ] && rows=${ROWS:-100000}
command -v mlr >/dev/null || { echo "delimited.sh: miller is needed (apt-get install miller)"; exit 1; }

work=$(mktemp -d "${TMPDIR_FAST:-/dev/shm}/rangestats-delimited.XXXXXX")
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/gen_pairs" bench/gen_pairs.c
"$work/gen_pairs" "$rows" >"$work/pairs.txt"
{ echo a,b; tr ' ' ',' <"$work/pairs.txt"; } >"$work/two.csv"
awk 'BEGIN { print "id,a,b,name" } { printf "%d,%d,%d,\"Name %d, J\"\n", NR, $1, $2, NR }' \
  "$work/pairs.txt" >"$work/four.csv"

# The closed form in miller's language: the multiples of m in [a, b] are
# floor(b / m) - floor((a - 1) / m).
closed_form='
  var n = 0; var e = 0; var d = 0;
  if ($b >= $a) {
    n = $b - $a + 1;
    e = ($b // 2) - (($a - 1) // 2);
    d = ($b // 3) - (($a - 1) // 3) - (($b // 21) - (($a - 1) // 21));
  }
  $even = e; $odd = n - e; $div3_not7 = d; $largest = max(e, n - e, d);'
check_rows=$((rows < 100000 ? rows : 100000))
for table in two four; do
  head -n $((check_rows + 1)) "$work/$table.csv" >"$work/check.csv"
  "$bin" --all --from-csv --csv "$work/check.csv" >"$work/ours.csv"
  mlr --icsv --ocsv put "$closed_form" "$work/check.csv" >"$work/miller.csv"
  cmp -s "$work/ours.csv" "$work/miller.csv" ||
    { echo "$table.csv: rangestats and miller differ:"; diff "$work/ours.csv" "$work/miller.csv" | head; exit 1; }
done
echo "$check_rows rows, two and four columns: rangestats and miller write the same bytes"
[ "${CHECK_ONLY:-0}" = 1 ] && exit 0

# The median of a command's wall times, in seconds.
median_time() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    # The last run's output is removed before the clock starts: truncating
    # it is no part of the command timed (0.06 s for 850 MB on tmpfs).
    rm -f "$work/out"
    start=$(date +%s.%N)
    "$@" >"$work/out" 2>/dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

pairs_csv=$(median_time "$bin" --all --csv "$work/pairs.txt")
two=$(median_time "$bin" --all --from-csv --csv "$work/two.csv")
four=$(median_time "$bin" --all --from-csv --csv "$work/four.csv")
# miller on a tenth of a table, once, its time scaled to the whole.
miller_time() {
  head -n $((rows / 10 + 1)) "$work/$1.csv" >"$work/tenth.csv"
  local tenth
  tenth=$(runs=1 median_time mlr --icsv --ocsv put "$closed_form" "$work/tenth.csv")
  awk -v t="$tenth" 'BEGIN { print t * 10 }'
}
miller_two=$(miller_time two)
miller_four=$(miller_time four)

verdict() { awk -v r="$1" -v bound="$2" -v dir="$3" \
  'BEGIN { ok = dir == "le" ? r <= bound : r >= bound; print ok ? "met" : "NOT MET" }'; }
ratio_two=$(awk -v a="$two" -v b="$pairs_csv" 'BEGIN { print a / b }')
ratio_miller_two=$(awk -v a="$miller_two" -v b="$two" 'BEGIN { print a / b }')
ratio_miller_four=$(awk -v a="$miller_four" -v b="$four" 'BEGIN { print a / b }')
printf '%s rows, median of %s runs (miller: a tenth of the rows, once, scaled)\n' "$rows" "${RUNS:-5}"
printf '  --all --csv, pairs "a b"          %8.3f s\n' "$pairs_csv"
printf '  --from-csv --csv, two columns     %8.3f s   %.2fx --all --csv (bound 2x: %s)\n' \
  "$two" "$ratio_two" "$(verdict "$ratio_two" 2 le)"
printf '  --from-csv --csv, four columns    %8.3f s\n' "$four"
printf '  miller put, two columns           %8.3f s   rangestats %.0fx faster (bound 100x: %s)\n' \
  "$miller_two" "$ratio_miller_two" "$(verdict "$ratio_miller_two" 100 ge)"
printf '  miller put, four columns          %8.3f s   rangestats %.0fx faster (bound 100x: %s)\n' \
  "$miller_four" "$ratio_miller_four" "$(verdict "$ratio_miller_four" 100 ge)"
