#!/usr/bin/env bash
# The engine against GNU sort on the same generated files: for each job, sortcall and the
# matching `LC_ALL=C sort -s` run alternately on a warm cache; the table gives the median wall
# time of each, their ratio (engine / GNU sort, below 1 means the engine is faster) and the
# peak resident memory of each, for every machine setting and set of cores asked for. The
# outputs of both are compared.
#
# Jobs: the active list (S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26))), a numeric CSV
# (S(#3,NUM,D,#1,C,A)), 100-byte fixed records (S(1,10,C,A) FILETYPE(FIX,100)) and a merge of
# 8 sorted CSV files (M(#1,C,A)).
#
# usage: bench/run.sh [--big] [--runs N] [--sortcall PATH] [--keep DIR] [--machines LIST]
#                     [--cores LIST] [--pairs N]
#   --big        also 10^7 lines (about 450 MB of active list; takes many minutes)
#   --runs N     timed runs of each program per job (default 5)
#   --sortcall   the program to measure (default: build-bench/bin/sortcall, built when missing)
#   --keep DIR   generate the inputs into DIR and keep them for the next run
#   --machines   machine settings, blank-separated: default, large (default: "default large")
#   --cores      "all" and/or a CPU list for taskset such as 0,1 (default: "all 0,1"); both
#                programs run on the same cores, GNU sort with its default threads
#   --pairs N    first check the ordered number prefixes against their rules on N random pairs
#                per type (the unit test's check, run longer); needs the unit test built
#   --crowd N    run both programs in a folder of N other files, as in a user's crowded folder
#                (the engine's work files and output are made there)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=5
SIZES="100000 1000000"
SORTCALL=""
KEEP=""
MACHINES="default large"
CORES="all 0,1"
PAIRS=""
CROWD=0
while [ $# -gt 0 ]; do
  case "$1" in
    --big) SIZES="$SIZES 10000000" ;;
    --runs) RUNS=$2; shift ;;
    --sortcall) SORTCALL=$2; shift ;;
    --keep) KEEP=$2; shift ;;
    --machines) MACHINES=$2; shift ;;
    --cores) CORES=$2; shift ;;
    --pairs) PAIRS=$2; shift ;;
    --crowd) CROWD=$2; shift ;;
    *) sed -n '2,24p' "$0"; exit 2 ;;
  esac
  shift
done

. "$ROOT/bench/find_sortcall.sh"
if [ -n "$PAIRS" ]; then
  test=$(dirname "$(dirname "$SORTCALL")")/tests/number_key_test
  [ -x "$test" ] || { echo "--pairs needs $test"; exit 1; }
  echo "number prefixes against their rules, $PAIRS pairs per type:"
  NGLIST_PREFIX_PAIRS=$PAIRS "$test" --gtest_brief=1 | tail -1
fi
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
if [ "$CROWD" -gt 0 ]; then
  (cd "$WORK" && seq -f "other%.0f.txt" 1 "$CROWD" | xargs touch)
fi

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

printf "%-8s %9s %-7s %-5s %9s %9s %6s %9s %9s %s\n" job lines machine cores engine_s gnu_s ratio \
  engine_MB gnu_MB output
# job name, lines, machine, cores, the engine's arguments (input list, command) and GNU sort's.
run_job() {
  local job=$1 lines=$2 machine=$3 cores=$4 input=$5 command=$6 gnu=$7
  local pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  local engine=(env NGLIST_MACHINE="$machine" "${pin[@]}" "$SORTCALL" "$input" "$WORK/engine.out"
                "$command")
  local peer=("${pin[@]}" sh -c "LC_ALL=C exec sort $gnu -o $WORK/gnu.out")
  cd "$WORK"
  # Warm-up, and the outputs for the comparison.
  "${engine[@]}" >/dev/null
  "${peer[@]}"
  local same=same
  cmp -s "$WORK/engine.out" "$WORK/gnu.out" || same=DIFFERENT
  : >"$WORK/e.t"; : >"$WORK/g.t"
  for _ in $(seq "$RUNS"); do
    measure "${engine[@]}" >>"$WORK/e.t"
    measure "${peer[@]}" >>"$WORK/g.t"
  done
  local et gt er gr
  et=$(cut -d' ' -f1 "$WORK/e.t" | median)
  gt=$(cut -d' ' -f1 "$WORK/g.t" | median)
  er=$(cut -d' ' -f2 "$WORK/e.t" | sort -n | tail -1)
  gr=$(cut -d' ' -f2 "$WORK/g.t" | sort -n | tail -1)
  awk -v j="$job" -v n="$lines" -v m="$machine" -v c="$cores" -v et="$et" -v gt="$gt" \
    -v er="$er" -v gr="$gr" -v s="$same" \
    'BEGIN { printf "%-8s %9d %-7s %-5s %9.3f %9.3f %6.2f %9.1f %9.1f %s\n",
             j, n, m, c, et / 1e6, gt / 1e6, et / gt, er / 1024, gr / 1024, s }'
}

for n in $SIZES; do
  cd "$DATA"
  [ -f "active.$n" ] || python3 "$ROOT/bench/gen.py" active "$n" "active.$n"
  [ -f "csvnum.$n" ] || python3 "$ROOT/bench/gen.py" csvnum "$n" "csvnum.$n"
  [ -f "fix100.$n" ] || python3 "$ROOT/bench/gen.py" fix100 "$n" "fix100.$n"
  parts=""
  for p in 1 2 3 4 5 6 7 8; do
    if [ ! -f "part$p.$n" ]; then
      python3 "$ROOT/bench/gen.py" csv $((n / 8)) "raw$p.$n" $((p + 1))
      LC_ALL=C sort -s -t, -k1,1 "raw$p.$n" -o "part$p.$n"
      rm -f "raw$p.$n"
    fi
    parts="$parts $DATA/part$p.$n"
  done
  for machine in $MACHINES; do
    for cores in $CORES; do
      run_job active "$n" "$machine" "$cores" "$DATA/active.$n" \
        "S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26))" "-s -t' ' -k1,1 $DATA/active.$n"
      run_job csv-num "$n" "$machine" "$cores" "$DATA/csvnum.$n" "S(#3,NUM,D,#1,C,A)" \
        "-s -t, -k3,3nr -k1,1 $DATA/csvnum.$n"
      run_job fix100 "$n" "$machine" "$cores" "$DATA/fix100.$n" "S(1,10,C,A) FILETYPE(FIX,100)" \
        "-s -k1.1,1.10 $DATA/fix100.$n"
      run_job merge8 "$n" "$machine" "$cores" "$parts" "M(#1,C,A)" "-s -m -t, -k1,1 $parts"
    done
  done
done
