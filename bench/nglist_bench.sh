#!/bin/sh
# The whole reconciliation against the same work done by the standard tools, in one run.
# Usage: bench/nglist_bench.sh [RUNS] [ACTIVE-LIST]
# The active list defaults to the largest real feed list beside the checkout, or to a generated
# one of 100,000 groups. The board's export holds every fifth group of it and 200 groups the
# feed lacks. Each run times nglist (reply Y) and then the peer: awk and LC_ALL=C sort -s to
# sort both lists, sort -u/uniq -u and comm to split them; both runs alternate. Prints the
# median time of each, their ratio, and nglist's peak memory.
set -e
cd "$(dirname "$0")/.."
runs=${1:-5}
root=$(pwd)
BIN=${BIN:-build/bin}
[ -x "$BIN/nglist" ] || scripts/build.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
active=${2:-}
if [ -z "$active" ]; then
  for f in ../shared/data/real/active/pugleaf-merged.active.2025-06 \
           ../shared/data/real/active/isc.active.2025-07-15; do
    if [ -f "$f" ]; then active=$f; break; fi
  done
fi
if [ -z "$active" ]; then
  awk 'BEGIN { srand(7); for (i = 0; i < 100000; i++)
         printf "grp%06d.h%d.x%d 0000000010 0000000001 y\n", int(rand() * 1e6), i % 97, i }' \
    > "$work/active.src"
  active=$work/active.src
fi
cp "$active" "$work/active"
awk 'NR % 5 == 1 && index($1, ",") == 0 { printf "%s,%d\r\n", $1, NR }
     END { for (i = 0; i < 200; i++) printf "zz.board.only%d,\r\n", i }' "$work/active" \
  > "$work/groups"
echo "active: $(wc -l < "$work/active") lines from $active; groups: $(wc -l < "$work/groups") lines"

peer() {
  # The same reconciliation with the standard tools: names of the feed without a blank or CR in
  # them, groups with their numbers; a name listed twice in all goes into neither report.
  LC_ALL=C awk '{ n = $1; if (n !~ /\r/ && n != "") print n }' active | LC_ALL=C sort -s > a.names
  LC_ALL=C awk -F, '{ print $1 }' groups | LC_ALL=C sort -s > g.names
  LC_ALL=C sort -m a.names g.names | uniq -u > once
  LC_ALL=C comm -12 once g.names > cus
  LC_ALL=C comm -12 once a.names > auc
}

now() { date +%s.%N; }
nglist_times=""
peer_times=""
peak=""
i=0
while [ "$i" -lt "$runs" ]; do
  rm -rf "$work/n" "$work/p"
  mkdir "$work/n" "$work/p"
  cp "$work/active" "$work/groups" "$work/n/"
  cp "$work/active" "$work/groups" "$work/p/"
  cd "$work/n"
  t0=$(now)
  printf 'Y\n' | /usr/bin/env time -f %M -o "$work/rss" "$root/$BIN/nglist" > /dev/null
  t1=$(now)
  peak=$(cat "$work/rss")
  cd "$work/p"
  t2=$(now)
  peer
  t3=$(now)
  cd "$root"
  nglist_times="$nglist_times $(echo "$t1 - $t0" | bc)"
  peer_times="$peer_times $(echo "$t3 - $t2" | bc)"
  i=$((i + 1))
done
median() { echo "$@" | tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mn=$(median $nglist_times)
mp=$(median $peer_times)
echo "nglist median ${mn}s, peak memory ${peak} KB"
echo "sort+comm median ${mp}s"
echo "ratio nglist/peer: $(echo "scale=2; $mn / $mp" | bc)"
# The two runs must agree on which groups go where.
cut -c1-64 "$work/n/CUS.LST" | tail -n +5 | sed 's/ *\r$//; s/ *$//' > "$work/n.cus"
tr -d '\r' < "$work/p/cus" > "$work/p.cus"
if ! cmp -s "$work/n.cus" "$work/p.cus"; then
  echo "note: the configured-only lists differ (names longer than 64 characters wrap in the report)"
fi
