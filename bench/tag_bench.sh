#!/usr/bin/env bash
# A TAG sort against the plain sort of the same file and against GNU sort: 10^6 fixed
# records of 1 KB (a 10-byte key, each key once, then letters and a line end as the record's
# last byte; about 1 GB), sorted by the key with S(1,10,C,A) FILETYPE(FIX,1024), once as it is
# and once with TAG(1024), and as lines by `LC_ALL=C sort -s -k1.1,1.10` with its default
# threads. The runs alternate on a warm cache; the table gives the median wall time of each,
# the ratios tag / plain and tag / GNU (below 1 means the tag sort is faster), the peak
# resident memory of each, and whether the three outputs are the same bytes. The tag sort
# moves 20-byte tags through memory and work files and reads each record again at its byte
# address; its memory must not grow with the records' size.
#
# usage: bench/tag_bench.sh [--records N] [--length L] [--runs N] [--sortcall PATH]
#                           [--machines LIST] [--cores LIST]
#   --records N  records in the file (default 1000000)
#   --length L   bytes of each record (default 1024)
#   --runs N     timed runs of each sort (default 3)
#   --sortcall   the program to measure (default: build-bench/bin/sortcall, built when missing)
#   --machines   machine settings, blank-separated: default, large (default: "default large")
#   --cores      "all" and/or a CPU list for taskset such as 0,1 (default: "all 0,1"); all
#                three sorts run on the same cores
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RECORDS=1000000
LENGTH=1024
RUNS=3
SORTCALL=""
MACHINES="default large"
CORES="all 0,1"
while [ $# -gt 0 ]; do
  case "$1" in
    --records) RECORDS=$2; shift ;;
    --length) LENGTH=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --sortcall) SORTCALL=$2; shift ;;
    --machines) MACHINES=$2; shift ;;
    --cores) CORES=$2; shift ;;
    *) sed -n '2,21p' "$0"; exit 2 ;;
  esac
  shift
done

. "$ROOT/bench/find_sortcall.sh"
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)"; exit 1; }

WORK=$(mktemp -d /tmp/nglist-tag-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# The records: a 10-digit key (each key once, in random order, so that every sort has one
# answer), a blank, then letters up to the record length, whose last byte is a line end.
python3 - "$RECORDS" "$LENGTH" <<'EOF' >"$WORK/in"
import random
import sys
records, length = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(11)
filler = bytes(ord("a") + i % 26 for i in range(length - 12)) + b"\n"
keys = rng.sample(range(10**10), records)
out = sys.stdout.buffer
for key in keys:
    out.write(b"%010d " % key + filler)
EOF

PLAIN="S(1,10,C,A) FILETYPE(FIX,$LENGTH)"
TAG="$PLAIN TAG($LENGTH)"

# One timed run: "microseconds peak_kb"; the output stays in $WORK/<name>.out. The name gnu
# runs GNU sort.
measure() {
  local name=$1 machine=$2 command=$3 start end
  start=$(date +%s%N)
  if [ "$name" = gnu ]; then
    LC_ALL=C "${pin[@]}" /usr/bin/time -f "%M" -o "$WORK/rss" \
      sort -s -k1.1,1.10 -o "$WORK/gnu.out" "$WORK/in" >"$WORK/lines" 2>&1 || {
      echo "failed: GNU sort" >&2; cat "$WORK/lines" >&2; exit 1; }
  else
    env NGLIST_MACHINE="$machine" "${pin[@]}" /usr/bin/time -f "%M" -o "$WORK/rss" \
      "$SORTCALL" "$WORK/in" "$WORK/$name.out" "$command" >"$WORK/lines" 2>&1 || {
      echo "failed: $command" >&2; cat "$WORK/lines" >&2; exit 1; }
    grep -q "SORT STATUS       =          0" "$WORK/lines" || { cat "$WORK/lines" >&2; exit 1; }
  fi
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -1 "$WORK/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%9s %6s %-7s %-5s %9s %9s %9s %9s %7s %9s %9s %9s %s\n" records length machine cores \
  plain_s tag_s gnu_s tag/plain tag/gnu plain_MB tag_MB gnu_MB output
for machine in $MACHINES; do
  for cores in $CORES; do
    pin=()
    [ "$cores" = all ] || pin=(taskset -c "$cores")
    : >"$WORK/p.t"; : >"$WORK/t.t"; : >"$WORK/g.t"
    measure plain "$machine" "$PLAIN" >/dev/null  # warm-up
    for _ in $(seq "$RUNS"); do
      measure plain "$machine" "$PLAIN" >>"$WORK/p.t"
      measure tag "$machine" "$TAG" >>"$WORK/t.t"
      measure gnu "$machine" "" >>"$WORK/g.t"
    done
    same=same
    cmp -s "$WORK/plain.out" "$WORK/tag.out" || same=DIFFERENT
    cmp -s "$WORK/gnu.out" "$WORK/tag.out" || same=DIFFERENT
    pt=$(cut -d' ' -f1 "$WORK/p.t" | median)
    tt=$(cut -d' ' -f1 "$WORK/t.t" | median)
    gt=$(cut -d' ' -f1 "$WORK/g.t" | median)
    pr=$(cut -d' ' -f2 "$WORK/p.t" | sort -n | tail -1)
    tr=$(cut -d' ' -f2 "$WORK/t.t" | sort -n | tail -1)
    gr=$(cut -d' ' -f2 "$WORK/g.t" | sort -n | tail -1)
    awk -v n="$RECORDS" -v l="$LENGTH" -v m="$machine" -v c="$cores" -v pt="$pt" -v tt="$tt" \
      -v gt="$gt" -v pr="$pr" -v tr="$tr" -v gr="$gr" -v s="$same" \
      'BEGIN { printf "%9d %6d %-7s %-5s %9.3f %9.3f %9.3f %9.2f %7.2f %9.1f %9.1f %9.1f %s\n",
               n, l, m, c, pt / 1e6, tt / 1e6, gt / 1e6, tt / pt, tt / gt, pr / 1024, tr / 1024,
               gr / 1024, s }'
    rm -f "$WORK/plain.out" "$WORK/tag.out" "$WORK/gnu.out"
  done
done
