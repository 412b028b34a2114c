#!/usr/bin/env bash
# Lines per second of `ivl batch` on a generated file of N requests (counts
# and advances of several intervals over a spread of dates).
set -euo pipefail
ivl=$1
n=${2:-4000000}
file=$(mktemp /tmp/ivl_batch.XXXXXX.csv)
trap 'rm -f "$file"' EXIT
awk -v n="$n" 'BEGIN {
  split("MONTH DAY WEEK QTR YEAR WEEKDAY", iv, " ");
  for (i = 0; i < n; i++) {
    d = 10000 + (i * 37) % 20000;
    if (i % 2) printf "count,%s,%d,%d\n", iv[i % 6 + 1], d, d + 45;
    else printf "advance,%s,%d,%d,S\n", iv[i % 6 + 1], d, 3;
  }
}' >"$file"
start=$(date +%s.%N)
# Host numbers: --raw.
"$ivl" batch --raw --in "$file" --out /dev/null
end=$(date +%s.%N)
python3 -c "import sys; n=$n; t=$end-$start; print(f'ivl batch: {n} lines in {t:.2f} s = {n/t/1e6:.2f} million lines per second')"
