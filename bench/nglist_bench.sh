#!/usr/bin/env bash
# The whole reconciliation against the same work done by the standard tools, in one run.
#
# For each active list, machine setting and set of cores, nglist (reply Y) and the peer (awk
# and LC_ALL=C sort -s sort both lists, sort -m and uniq -u drop the names listed twice, comm
# splits the rest) run alternately on a warm cache. The table gives the median wall time of
# each, their ratio (nglist / peer, below 1 means nglist is faster), the peak resident memory
# of each (the peer's is that of its largest program) and whether nglist's two reports are,
# byte for byte, the reports made from the peer's lists.
#
# The board's export ("groups") holds every fifth group of the active list, with its line
# number as conference number, and 200 groups the feed lacks.
#
# usage: bench/nglist_bench.sh [--runs N] [--nglist PATH] [--machines LIST] [--cores LIST]
#                              [RUNS] [ACTIVE-LIST...]
#   RUNS, --runs N  timed runs of each per line of the table (default 5)
#   ACTIVE-LIST     the feed's lists to reconcile (default: the largest real feed list beside
#                   the checkout, else a generated one of 100,000 groups)
#   --nglist PATH   the program to measure (default: $BIN/nglist with BIN=build/bin, built
#                   when missing)
#   --machines      machine settings, blank-separated: default, large (default: "default")
#   --cores         "all" and/or a CPU list for taskset such as 0,1 (default: "all"); both run
#                   on the same cores
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=5
NGLIST=""
MACHINES="default"
CORES="all"
LISTS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS=$2; shift ;;
    --nglist) NGLIST=$2; shift ;;
    --machines) MACHINES=$2; shift ;;
    --cores) CORES=$2; shift ;;
    -*) sed -n '2,24p' "$0"; exit 2 ;;
    *)
      if [ ${#LISTS[@]} -eq 0 ] && [[ "$1" =~ ^[0-9]+$ ]] && [ ! -f "$1" ]; then
        RUNS=$1
      else
        LISTS+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")")
      fi ;;
  esac
  shift
done
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)"; exit 1; }

if [ -z "$NGLIST" ]; then
  BIN=${BIN:-build/bin}
  case "$BIN" in /*) ;; *) BIN=$ROOT/$BIN ;; esac
  NGLIST=$BIN/nglist
  [ -x "$NGLIST" ] || (cd "$ROOT" && BUILD_DIR=$(dirname "$BIN") scripts/build.sh >/dev/null)
fi
NGLIST=$(cd "$(dirname "$NGLIST")" && pwd)/$(basename "$NGLIST")

WORK=$(mktemp -d /tmp/nglist-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

if [ ${#LISTS[@]} -eq 0 ]; then
  for f in "$ROOT"/../shared/data/real/active/pugleaf-merged.active.2025-06 \
           "$ROOT"/../shared/data/real/active/isc.active.2025-07-15; do
    if [ -f "$f" ]; then LISTS=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")"); break; fi
  done
fi
if [ ${#LISTS[@]} -eq 0 ]; then
  awk 'BEGIN { srand(7); for (i = 0; i < 100000; i++)
         printf "grp%06d.h%d.x%d 0000000010 0000000001 y\n", int(rand() * 1e6), i % 97, i }' \
    > "$WORK/active.generated"
  LISTS=("$WORK/active.generated")
fi

# The same reconciliation with the standard tools: names of the feed without a blank or CR in
# them, groups with their numbers; a name listed twice in all goes into neither list.
cat > "$WORK/peer.sh" <<'EOF'
LC_ALL=C awk '{ n = $1; if (n !~ /\r/ && n != "") print n }' active | LC_ALL=C sort -s > a.names
LC_ALL=C awk -F, '{ print $1 }' groups | LC_ALL=C sort -s > g.names
LC_ALL=C sort -m a.names g.names | uniq -u > once
LC_ALL=C comm -12 once g.names > cus
LC_ALL=C comm -12 once a.names > auc
EOF

# The two reports as nglist writes them, made from the peer's lists: in CUS.LST each name with
# the number the export gives it in column 65 (on a line of its own when the name reaches
# that column), in AUC.LST the names alone.
expected_reports() {
  local dir=$1
  LC_ALL=C awk -F, '
    FNR == NR { sub(/\r$/, ""); if (!($1 in conf)) conf[$1] = $2; next }
    FNR == 1 { printf "%29s%s\r\n\r\nNewsgroup%55s%s\r\n\r\n", "",
               "Newsgroups Configured but Unprovided", "", "Conference #" }
    { if (length($0) <= 64) printf "%-64s%s\r\n", $0, conf[$0]
      else printf "%s\r\n%64s%s\r\n", $0, "", conf[$0] }
    END { if (FNR == 0 || NR == FNR) printf "%29s%s\r\n\r\nNewsgroup%55s%s\r\n\r\n", "",
          "Newsgroups Configured but Unprovided", "", "Conference #" }' \
    "$dir/groups" "$dir/cus" > "$dir/CUS.expected"
  { printf "%29s%s\r\n\r\nNewsgroup\r\n\r\n" "" "Newsgroups Provided but Uncarried"
    LC_ALL=C awk '{ printf "%s\r\n", $0 }' "$dir/auc"; } > "$dir/AUC.expected"
}

# One timed run in a fresh copy of the lists: "microseconds peak_kb".
measure() {
  local dir=$1; shift
  rm -rf "$dir"; mkdir "$dir"
  cp "$WORK/active" "$WORK/groups" "$dir/"
  cd "$dir"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$WORK/rss" "$@" >/dev/null 2>"$WORK/err" < "$WORK/reply" || {
    echo "failed: $*" >&2; cat "$WORK/err" >&2; exit 1; }
  end=$(date +%s%N)
  cd "$WORK"
  echo "$(( (end - start) / 1000 )) $(tail -1 "$WORK/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf 'Y\n' > "$WORK/reply"
printf "%-34s %8s %-7s %-5s %9s %9s %6s %9s %9s %s\n" list lines machine cores nglist_s peer_s \
  ratio nglist_MB peer_MB reports
for list in "${LISTS[@]}"; do
  cp "$list" "$WORK/active"
  awk 'NR % 5 == 1 && index($1, ",") == 0 { printf "%s,%d\r\n", $1, NR }
       END { for (i = 0; i < 200; i++) printf "zz.board.only%d,\r\n", i }' "$WORK/active" \
    > "$WORK/groups"
  lines=$(wc -l < "$WORK/active")
  for machine in $MACHINES; do
    for cores in $CORES; do
      pin=()
      [ "$cores" = all ] || pin=(taskset -c "$cores")
      ours=(env NGLIST_MACHINE="$machine" "${pin[@]}" "$NGLIST")
      peer=("${pin[@]}" sh "$WORK/peer.sh")
      # Warm-up, and the reports for the comparison.
      measure "$WORK/n" "${ours[@]}" >/dev/null
      measure "$WORK/p" "${peer[@]}" >/dev/null
      expected_reports "$WORK/p"
      same=same
      cmp -s "$WORK/n/CUS.LST" "$WORK/p/CUS.expected" || same=DIFFERENT
      cmp -s "$WORK/n/AUC.LST" "$WORK/p/AUC.expected" || same=DIFFERENT
      : > "$WORK/n.t"; : > "$WORK/p.t"
      for _ in $(seq "$RUNS"); do
        measure "$WORK/n" "${ours[@]}" >> "$WORK/n.t"
        measure "$WORK/p" "${peer[@]}" >> "$WORK/p.t"
      done
      nt=$(cut -d' ' -f1 "$WORK/n.t" | median)
      pt=$(cut -d' ' -f1 "$WORK/p.t" | median)
      nr=$(cut -d' ' -f2 "$WORK/n.t" | sort -n | tail -1)
      pr=$(cut -d' ' -f2 "$WORK/p.t" | sort -n | tail -1)
      awk -v l="$(basename "$list")" -v n="$lines" -v m="$machine" -v c="$cores" -v nt="$nt" \
        -v pt="$pt" -v nr="$nr" -v pr="$pr" -v s="$same" \
        'BEGIN { printf "%-34s %8d %-7s %-5s %9.3f %9.3f %6.2f %9.1f %9.1f %s\n",
                 l, n, m, c, nt / 1e6, pt / 1e6, nt / pt, nr / 1024, pr / 1024, s }'
    done
  done
done
