#!/usr/bin/env bash
# The engine against GNU sort on the same generated files: for each job, sortcall and the
# matching `LC_ALL=C sort -s` run alternately on a warm cache; the table gives the median wall
# time of each, their ratio (engine / GNU sort, below 1 means the engine is faster) and the
# peak resident memory of each. Where both write the same bytes the outputs are compared.
#
# usage: bench/run.sh [--big] [--runs N] [--sortcall PATH] [--keep DIR]
#   --big        also 10^7 lines (about 450 MB of active list; takes minutes)
#   --runs N     timed runs of each program per job (default 5)
#   --sortcall   the program to measure (default: build-bench/bin/sortcall, built when missing)
#   --keep DIR   generate the inputs into DIR and keep them for the next run
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=5
SIZES="100000 1000000"
SORTCALL=""
KEEP=""
while [ $# -gt 0 ]; do
  case "$1" in
    --big) SIZES="$SIZES 10000000" ;;
    --runs) RUNS=$2; shift ;;
    --sortcall) SORTCALL=$2; shift ;;
    --keep) KEEP=$2; shift ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
  esac
  shift
done

if [ -z "$SORTCALL" ]; then
  SORTCALL=$ROOT/build-bench/bin/sortcall
  if [ ! -x "$SORTCALL" ]; then
    cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    ninja -C "$ROOT/build-bench" sortcall >/dev/null
  fi
fi
SORTCALL=$(cd "$(dirname "$SORTCALL")" && pwd)/$(basename "$SORTCALL")
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)"; exit 1; }

if [ -n "$KEEP" ]; then
  mkdir -p "$KEEP"
  DATA=$(cd "$KEEP" && pwd)
else
  DATA=$(mktemp -d /tmp/nglist-bench-data-XXXXXX)
fi
WORK=$(mktemp -d /tmp/nglist-bench-XXXXXX)
cleanup() {
  rm -rf "$WORK"
  if [ -z "$KEEP" ]; then rm -rf "$DATA"; fi
}
trap cleanup EXIT

ACTIVE_CMD="S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)) APOST OM(#1,C,CO ' ' OR #1,C,CO,'&H0D' OR #1,C,CO,'&H0A' ) OUTREC(#1,',A',CRLF) VERBOSE"

# One timed run: "seconds peak_kb" of the command, its output thrown away.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$WORK/rss" "$@" >/dev/null 2>"$WORK/err" || {
    echo "failed: $*" >&2; cat "$WORK/err" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -1 "$WORK/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%-10s %9s %10s %10s %7s %10s %10s %s\n" job lines engine_s gnu_s ratio engine_MB gnu_MB output
# job name, lines, the engine's arguments (input list, command) and GNU sort's arguments.
run_job() {
  local job=$1 lines=$2 input=$3 command=$4 gnu=$5 compare=$6
  cd "$WORK"
  # Warm-up, and the outputs for the comparison.
  "$SORTCALL" "$input" "$WORK/engine.out" "$command" >/dev/null
  eval "LC_ALL=C sort $gnu" >"$WORK/gnu.out"
  local same="-"
  if [ "$compare" = yes ]; then
    if cmp -s "$WORK/engine.out" "$WORK/gnu.out"; then same=same; else same=DIFFERENT; fi
  fi
  : >"$WORK/e.t"; : >"$WORK/g.t"
  for _ in $(seq "$RUNS"); do
    measure "$SORTCALL" "$input" "$WORK/engine.out" "$command" >>"$WORK/e.t"
    measure sh -c "LC_ALL=C exec sort $gnu -o $WORK/gnu.out" >>"$WORK/g.t"
  done
  local et gt er gr
  et=$(cut -d' ' -f1 "$WORK/e.t" | median)
  gt=$(cut -d' ' -f1 "$WORK/g.t" | median)
  er=$(cut -d' ' -f2 "$WORK/e.t" | sort -n | tail -1)
  gr=$(cut -d' ' -f2 "$WORK/g.t" | sort -n | tail -1)
  awk -v j="$job" -v n="$lines" -v et="$et" -v gt="$gt" -v er="$er" -v gr="$gr" -v s="$same" \
    'BEGIN { printf "%-10s %9d %10.3f %10.3f %7.2f %10.1f %10.1f %s\n",
             j, n, et / 1e6, gt / 1e6, et / gt, er / 1024, gr / 1024, s }'
}

for n in $SIZES; do
  cd "$DATA"
  [ -f "active.$n" ] || python3 "$ROOT/bench/gen.py" active "$n" "active.$n"
  [ -f "csv.$n" ] || python3 "$ROOT/bench/gen.py" csv "$n" "csv.$n"
  parts=""
  for p in 1 2 3 4; do
    if [ ! -f "part$p.$n" ]; then
      python3 "$ROOT/bench/gen.py" csv $((n / 4)) "raw$p.$n" $((p + 1))
      LC_ALL=C sort -s -t, -k1,1 "raw$p.$n" -o "part$p.$n"
      rm -f "raw$p.$n"
    fi
    parts="$parts $DATA/part$p.$n"
  done
  run_job active "$n" "$DATA/active.$n" "$ACTIVE_CMD" "-s -t' ' -k1,1 $DATA/active.$n" no
  run_job csv-key1 "$n" "$DATA/csv.$n" "S(#1,C,A)" "-s -t, -k1,1 $DATA/csv.$n" yes
  run_job csv-2keys "$n" "$DATA/csv.$n" "S(#3,C,D,#1,C,A)" "-s -t, -k3,3r -k1,1 $DATA/csv.$n" yes
  run_job csv-dupo "$n" "$DATA/csv.$n" "S(#1,C,A) DUPO(#1)" "-s -u -t, -k1,1 $DATA/csv.$n" yes
  run_job merge4 "$n" "$parts" "M(#1,C,A)" "-s -m -t, -k1,1 $parts" yes
done
