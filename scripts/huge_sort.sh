#!/bin/sh
# Sorts one generated text file far larger than memory with sortcall and checks the result:
# the output must equal `LC_ALL=C sort -s` on the same key byte for byte, and the count
# sortcall gives must be the file's line count. It prints the time, the peak resident memory
# (GNU time) and the peak disk taken in the work directory (the work files and the output,
# sampled during the run), and deletes everything it made at the end.
#
#   scripts/huge_sort.sh [--mb MB] [--dir DIR] [--sortcall PATH] [--keep]
#     --mb MB         size of the input in MiB (default 2048)
#     --dir DIR       scratch directory to make the files in (default: a new one under $TMPDIR
#                     or /tmp); refused when the file system there has not about 3.3 times the
#                     input free (input, the sort's work files and output, GNU sort's temporary
#                     files)
#     --sortcall PATH the program (default build-fuzzhuge/bin/sortcall, built when missing)
#     --keep          keep the scratch directory
# The lines are "key,serial,text" with CR LF ends: 8-letter keys drawn from a set about a
# twentieth the size of the line count (so every key comes about twenty times and the order
# of equal keys is checked too), a serial number, and a text of 10 to 150 bytes. The job is
# S(#1,C,A) 4BYT (a 32-bit count); GNU sort gets -s -t, -k1,1.
# Exit status: 0 all checks hold, 1 a check failed, 2 refused (arguments, disk, tools).
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
mb=2048
scratch_parent="${TMPDIR:-/tmp}"
scratch=""
sortcall=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --mb) mb="$2"; shift ;;
    --dir) scratch="$2"; shift ;;
    --sortcall) sortcall="$2"; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
  shift
done
case "$mb" in ''|*[!0-9]*|0) echo "huge_sort: --mb takes a whole number of MiB" >&2; exit 2 ;; esac
[ -x /usr/bin/time ] || { echo "huge_sort: needs GNU time (/usr/bin/time): scripts/deps.sh" >&2; exit 2; }
command -v python3 >/dev/null || { echo "huge_sort: needs python3" >&2; exit 2; }

if [ -z "$sortcall" ]; then
  sortcall="$root/build-fuzzhuge/bin/sortcall"
  if [ ! -x "$sortcall" ]; then
    cmake -S "$root" -B "$root/build-fuzzhuge" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$root/build-fuzzhuge" sortcall >/dev/null
  fi
fi
[ -x "$sortcall" ] || { echo "huge_sort: no program $sortcall" >&2; exit 2; }
sortcall="$(cd "$(dirname "$sortcall")" && pwd)/$(basename "$sortcall")"

bytes=$((mb * 1024 * 1024))
if [ -n "$scratch" ]; then
  mkdir -p "$scratch"
  check_dir="$scratch"
else
  check_dir="$scratch_parent"
fi
# The input, the engine's peak (its work files and output: about twice the input), and GNU
# sort's temporary files while the output is still there for the comparison; a tenth more.
need_kb=$((bytes / 1024 * 33 / 10))
free_kb="$(df -Pk "$check_dir" | awk 'NR == 2 { print $4 }')"
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "huge_sort: $check_dir has $((free_kb / 1024)) MiB free, the run needs about $((need_kb / 1024)) MiB; give --dir elsewhere or a smaller --mb" >&2
  exit 2
fi
if [ -z "$scratch" ]; then scratch="$(mktemp -d "$scratch_parent/nglist-huge-XXXXXX")"; fi
scratch="$(cd "$scratch" && pwd)"
sampler=""
cleanup() {
  [ -z "$sampler" ] || kill "$sampler" 2>/dev/null || true
  if [ $keep = 0 ]; then
    rm -rf "$scratch/in" "$scratch/run" "$scratch/gnu-tmp" "$scratch/time.txt" \
      "$scratch/result.txt" "$scratch/disk.txt"
    rmdir "$scratch" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkdir -p "$scratch/in" "$scratch/run" "$scratch/gnu-tmp"
input="$scratch/in/huge.txt"

echo "huge_sort: generating $mb MiB in $scratch"
python3 - "$bytes" "$input" <<'EOF'
import random, string, sys
size, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(20270103)
keys = max(1, size // 90 // 20)
letters = string.ascii_uppercase
text = "".join(rng.choice(string.ascii_lowercase + " .-") for _ in range(4096))
names = ["".join(letters[(k * 2654435761 >> (5 * i)) % 26] for i in range(8)) for k in range(keys)]
written = serial = 0
with open(path, "w", newline="", buffering=1 << 22) as out:
    chunk = []
    while written < size:
        key = names[rng.randrange(keys)]
        start = rng.randrange(3900)
        line = "%s,%d,%s\r\n" % (key, serial, text[start:start + rng.randint(10, 150)])
        serial += 1
        written += len(line)
        chunk.append(line)
        if len(chunk) == 65536:
            out.write("".join(chunk))
            chunk = []
    out.write("".join(chunk))
EOF
lines="$(wc -l < "$input")"
echo "huge_sort: $(wc -c < "$input") bytes, $lines lines"

# The sort, its memory by GNU time, the disk of its directory sampled twenty times a second.
(
  peak=0
  while :; do
    used="$(du -sk "$scratch/run" 2>/dev/null | cut -f1)"
    [ "${used:-0}" -gt "$peak" ] && peak="$used" && echo "$peak" > "$scratch/disk.txt"
    sleep 0.05
  done
) &
sampler=$!
start="$(date +%s%N)"
status=0
( cd "$scratch/run" && /usr/bin/time -v -o "$scratch/time.txt" \
    "$sortcall" "$input" "$scratch/run/sorted.txt" 'S(#1,C,A) 4BYT' > "$scratch/result.txt" ) ||
  status=$?
end="$(date +%s%N)"
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
sampler=""
cat "$scratch/result.txt"
count="$(sed -n 's/^NUMBER OF RECORDS = *\([0-9]*\).*/\1/p' "$scratch/result.txt")"
rss_kb="$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$scratch/time.txt")"
disk_kb="$(cat "$scratch/disk.txt" 2>/dev/null || echo 0)"
left="$(find "$scratch/run" -type f ! -name sorted.txt | wc -l)"

failed=0
if [ "$status" != 0 ]; then echo "huge_sort: FAILED: sortcall ended with $status" >&2; failed=1; fi
if [ "$count" != "$lines" ]; then
  echo "huge_sort: FAILED: sortcall counted ${count:-nothing}, the file has $lines lines" >&2
  failed=1
fi
if [ "$left" != 0 ]; then echo "huge_sort: FAILED: $left work file(s) left behind" >&2; failed=1; fi
# GNU sort streams into the comparison: only its temporary files take disk beside the output.
if [ $failed = 0 ]; then
  if LC_ALL=C sort -s -t, -k1,1 -S 256M --parallel=2 -T "$scratch/gnu-tmp" "$input" |
      cmp - "$scratch/run/sorted.txt"; then
    same=yes
  else
    echo "huge_sort: FAILED: the output differs from LC_ALL=C sort -s -t, -k1,1" >&2
    same=no
    failed=1
  fi
else
  same="not compared"
fi
echo "huge_sort: input $mb MiB ($lines lines), $(awk -v t=$((end - start)) 'BEGIN { printf "%.1f", t / 1e9 }') s, peak RSS $((rss_kb / 1024)) MiB," \
  "peak disk in the work directory $((disk_kb / 1024)) MiB ($(awk -v d="$disk_kb" -v b="$bytes" \
  'BEGIN { printf "%.2f", d * 1024 / b }') x the input), output same as GNU sort: $same"
exit $failed
