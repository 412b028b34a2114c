#!/usr/bin/env bash
# Lines per second of `ivl batch --raw` on a generated file of N requests.
#   batch_throughput.sh IVL [N [KIND]]
# KIND "mixed" (the default): counts and S advances of several intervals
# over a spread of dates; "month-count": MONTH counts only, the same spread.
# The same N and KIND give the same lines, so two builds (x86-64 and i386)
# can be compared on them.
set -euo pipefail
ivl=$1
n=${2:-4000000}
kind=${3:-mixed}
case "$kind" in mixed | month-count) ;; *) echo "batch_throughput.sh: no kind '$kind'" >&2; exit 2 ;; esac
file=$(mktemp /tmp/ivl_batch.XXXXXX.csv)
trap 'rm -f "$file"' EXIT
awk -v n="$n" -v kind="$kind" 'BEGIN {
  split("MONTH DAY WEEK QTR YEAR WEEKDAY", iv, " ");
  for (i = 0; i < n; i++) {
    d = 10000 + (i * 37) % 20000;
    if (kind == "month-count") printf "count,MONTH,%d,%d\n", d, d + 45;
    else if (i % 2) printf "count,%s,%d,%d\n", iv[i % 6 + 1], d, d + 45;
    else printf "advance,%s,%d,%d,S\n", iv[i % 6 + 1], d, 3;
  }
}' >"$file"
start=$(date +%s.%N)
"$ivl" batch --raw --in "$file" --out /dev/null
end=$(date +%s.%N)
# The ELF class byte: 1 for a 32-bit program.
arch=$([ "$(od -An -tx1 -j4 -N1 "$ivl" | tr -d ' ')" = 01 ] && echo i386 || echo x86-64)
python3 -c "n=$n; t=$end-$start; print(f'ivl batch ($arch, $kind): {n} lines in {t:.2f} s = {n/t/1e6:.2f} million lines per second')"
