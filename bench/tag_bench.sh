#!/usr/bin/env bash
# A TAG sort against the plain sort of the same file: 10^6 fixed records of 1 KB (a 10-byte
# key, then letters; about 1 GB), sorted by the key with S(1,10,C,A) FILETYPE(FIX,1024), once
# as it is and once with TAG(1024). The runs alternate on a warm cache; the table gives the
# median wall time of each, their ratio (tag / plain, above 1 means the tag sort is slower),
# the peak resident memory of each, and whether the two outputs are the same bytes. The tag
# sort moves 20-byte tags through memory and work files and reads each record again at its
# byte address; its memory must not grow with the records' size.
#
# usage: bench/tag_bench.sh [--records N] [--length L] [--runs N] [--sortcall PATH]
#                           [--machines LIST]
#   --records N  records in the file (default 1000000)
#   --length L   bytes of each record (default 1024)
#   --runs N     timed runs of each sort (default 3)
#   --sortcall   the program to measure (default: build-bench/bin/sortcall, built when missing)
#   --machines   machine settings, blank-separated: default, large (default: "default large")
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RECORDS=1000000
LENGTH=1024
RUNS=3
SORTCALL=""
MACHINES="default large"
while [ $# -gt 0 ]; do
  case "$1" in
    --records) RECORDS=$2; shift ;;
    --length) LENGTH=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --sortcall) SORTCALL=$2; shift ;;
    --machines) MACHINES=$2; shift ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
  shift
done

. "$ROOT/bench/find_sortcall.sh"
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)"; exit 1; }

WORK=$(mktemp -d /tmp/nglist-tag-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# The records: a random 10-digit key, a blank, then letters up to the record length.
python3 - "$RECORDS" "$LENGTH" <<'EOF' >"$WORK/in"
import random
import sys
records, length = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(11)
filler = bytes(ord("a") + i % 26 for i in range(length))
out = sys.stdout.buffer
for _ in range(records):
    out.write(b"%010d " % rng.randrange(10**10) + filler[: length - 11])
EOF

PLAIN="S(1,10,C,A) FILETYPE(FIX,$LENGTH)"
TAG="$PLAIN TAG($LENGTH)"

# One timed run: "microseconds peak_kb"; the output stays in $WORK/<name>.out.
measure() {
  local name=$1 machine=$2 command=$3 start end
  start=$(date +%s%N)
  env NGLIST_MACHINE="$machine" /usr/bin/time -f "%M" -o "$WORK/rss" \
    "$SORTCALL" "$WORK/in" "$WORK/$name.out" "$command" >"$WORK/lines" 2>&1 || {
    echo "failed: $command" >&2; cat "$WORK/lines" >&2; exit 1; }
  end=$(date +%s%N)
  grep -q "SORT STATUS       =          0" "$WORK/lines" || { cat "$WORK/lines" >&2; exit 1; }
  echo "$(( (end - start) / 1000 )) $(tail -1 "$WORK/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%9s %6s %-7s %9s %9s %6s %9s %9s %s\n" records length machine plain_s tag_s ratio \
  plain_MB tag_MB output
for machine in $MACHINES; do
  : >"$WORK/p.t"; : >"$WORK/t.t"
  measure plain "$machine" "$PLAIN" >/dev/null  # warm-up
  for _ in $(seq "$RUNS"); do
    measure plain "$machine" "$PLAIN" >>"$WORK/p.t"
    measure tag "$machine" "$TAG" >>"$WORK/t.t"
  done
  same=same
  cmp -s "$WORK/plain.out" "$WORK/tag.out" || same=DIFFERENT
  pt=$(cut -d' ' -f1 "$WORK/p.t" | median)
  tt=$(cut -d' ' -f1 "$WORK/t.t" | median)
  pr=$(cut -d' ' -f2 "$WORK/p.t" | sort -n | tail -1)
  tr=$(cut -d' ' -f2 "$WORK/t.t" | sort -n | tail -1)
  awk -v n="$RECORDS" -v l="$LENGTH" -v m="$machine" -v pt="$pt" -v tt="$tt" -v pr="$pr" \
    -v tr="$tr" -v s="$same" \
    'BEGIN { printf "%9d %6d %-7s %9.3f %9.3f %6.2f %9.1f %9.1f %s\n",
             n, l, m, pt / 1e6, tt / 1e6, tt / pt, pr / 1024, tr / 1024, s }'
  rm -f "$WORK/plain.out" "$WORK/tag.out"
done
