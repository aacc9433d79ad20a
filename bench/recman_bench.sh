#!/bin/sh
# A sort of a record file against the same sort of the same records as a FIX file, through
# sortcall: N records of L bytes with a random 8-digit key in front, loaded once with recload
# (one key over those 8 bytes, the load timed once), then the jobs run alternately on a warm
# cache, RUNS times each:
#   fix      S(1,8,C,A) FILE(FIX,L)          the FIX file
#   bt       S(1,8,C,A) FILE(BT)             the record file in physical order, sorted
#   bt-key   FILE(BT,"",1000,0)              the record file in key order, no sort
# Prints the median wall time and the peak resident memory of each, and the ratio of each to
# the FIX sort. The three outputs must be the same bytes.
# usage: bench/recman_bench.sh [N [L [RUNS]]]   defaults 1000000 100 5
# BIN (default build/bin) holds sortcall and recload; the machine settings of the
# environment (NGLIST_MACHINE, NGLIST_EMS_PAGES, ...) apply to every job.
set -e
cd "$(dirname "$0")/.."
n=${1:-1000000}
length=${2:-100}
runs=${3:-5}
root=$(pwd)
BIN=${BIN:-build/bin}
[ -x "$BIN/sortcall" ] && [ -x "$BIN/recload" ] || scripts/build.sh > /dev/null
case $BIN in /*) ;; *) BIN=$root/$BIN ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk -v n="$n" -v l="$length" 'BEGIN {
  srand(1); fill = ""; for (j = 9; j <= l; j++) fill = fill sprintf("%c", 97 + j % 26)
  for (i = 0; i < n; i++) printf "%08d%s", int(rand() * 100000000), fill }' > records.fix
now() { date +%s.%N; }
t0=$(now)
"$BIN/recload" --length "$length" --key 1:8 records.fix records.dat > /dev/null
t1=$(now)
echo "records: $n of $length bytes; FIX file $(wc -c < records.fix) bytes, record file" \
  "$(wc -c < records.dat) bytes, loaded in $(echo "$t1 - $t0" | bc) s"

# One timed job: appends "seconds peak-KB" to the file named after the job.
job() {
  name=$1 input=$2 command=$3
  rm -f "$name.out"
  t0=$(now)
  /usr/bin/env time -f %M -o rss "$BIN/sortcall" -q "$input" "$name.out" "$command"
  t1=$(now)
  echo "$(echo "$t1 - $t0" | bc) $(cat rss)" >> "$name.times"
}
i=0
while [ "$i" -lt "$runs" ]; do
  job fix records.fix "S(1,8,C,A) FILE(FIX,$length)"
  job bt records.dat "S(1,8,C,A) FILE(BT)"
  job bt-key records.dat 'FILE(BT,"",1000,0)'
  i=$((i + 1))
done
cmp fix.out bt.out
cmp fix.out bt-key.out

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fix_time=$(cut -d' ' -f1 fix.times | median)
printf '%-8s %10s %8s %12s\n' job median-s ratio peak-MB
for name in fix bt bt-key; do
  t=$(cut -d' ' -f1 "$name.times" | median)
  peak=$(cut -d' ' -f2 "$name.times" | sort -n | tail -1)
  printf '%-8s %10.3f %8.2f %12.1f\n' "$name" "$t" "$(echo "$t / $fix_time" | bc -l)" \
    "$(echo "$peak / 1024" | bc -l)"
done
echo "outputs identical: yes"
