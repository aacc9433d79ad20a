#!/bin/sh
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each with AddressSanitizer
# and UndefinedBehaviorSanitizer.
#   fuzz/run.sh [SECONDS] [TARGET...]              each target SECONDS (default 30), one process
#   fuzz/run.sh --long SECONDS WORKERS [TARGET...] each target SECONDS with WORKERS processes
#                                                  (libFuzzer's fork mode), going on past crashes
# A target's corpus is kept in build-fuzz/corpus/NAME; fuzz/NAME.dict is used when present, and
# the files of fuzz/seeds/NAME/ start the corpus (the short run replays them every time, so a
# crash input put there stays a regression case). When the folder of real data files is there
# ($NGLIST_REAL_DATA, else ../shared/data/real), slices of them are cut into
# build-fuzz/seeds-real/NAME at every run; nothing of them goes into the source tree. Crash
# inputs are left in build-fuzz/crashes/. The last line per target gives seconds, workers,
# executions, corpus files and crash inputs.
set -e
cd "$(dirname "$0")/.."
root="$(pwd)"
long=0
if [ "${1:-}" = "--long" ]; then
  long=1
  shift
  [ $# -ge 2 ] || { echo "usage: fuzz/run.sh --long SECONDS WORKERS [TARGET...]" >&2; exit 2; }
fi
seconds="${1:-30}"
[ $# -gt 0 ] && shift
workers=1
if [ $long = 1 ]; then workers="$1"; shift; fi
case "$seconds$workers" in *[!0-9]*) echo "fuzz/run.sh: SECONDS and WORKERS are numbers" >&2; exit 2 ;; esac
dir="${FUZZ_BUILD_DIR:-build-fuzz}"
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
real="${NGLIST_REAL_DATA:-$root/../shared/data/real}"

cxx="${CXX:-}"
if [ -z "$cxx" ]; then
  for c in clang++-14 clang++; do
    if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
  done
fi
case "$cxx" in
  *clang*) ;;
  *) echo "fuzz/run.sh: needs clang++ (Debian: apt-get install clang libclang-rt-14-dev)" >&2
     exit 2 ;;
esac

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CXX="$cxx" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNGLIST_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" --target fuzzers -j"${FUZZ_JOBS:-4}"

# --- Seeds cut from the real files -------------------------------------------------------------
# bytes N... writes the bytes of the given values; le16 N writes a little-endian word.
bytes() { for b in "$@"; do printf "\\$(printf '%03o' "$b")"; done; }
le16() { bytes $(($1 & 255)) $((($1 >> 8) & 255)); }
# line FILE N: line N of FILE with its line end.
line() { sed -n "$2{p;q}" "$1"; }
# The reader target's 12 parameter bytes: format, record length (word), terminator count,
# end-sequence count, terminator and end-sequence bytes (indexes into its alphabet, 0 = LF,
# 2 = byte 26), prefix width, LUS format, RIP format, end-of-file byte (odd = 26), mode.
reader_params() { bytes "$1"; le16 "$2"; bytes "$3" "$4" "$5" "$6" 0 0 0 "$7" "$8"; }
# The field target's 6 parameter bytes (format, delimiter, terminator length, prefix width,
# LUS format, record-level) and four references (position or field number, length).
field_params() {
  bytes "$1" "$2" "$3" 0 0 0
  shift 3
  for v in "$@"; do le16 "$v"; done
}

seed_real() {
  out="$dir/seeds-real"
  rm -rf "$out"
  [ -d "$real/active" ] || return 0
  a="$real/active" c="$real/cobol" d="$real/dbf"
  di="$out/driver_input_fuzz" rd="$out/reader_fuzz" fl="$out/field_locate_fuzz"
  mkdir -p "$di" "$rd" "$fl"
  bs="$(printf '\010')"
  # The lists as the program reads them: heads and tails, odd lines (UTF-8, a backspace, the
  # server's end marker), descriptions with tabs, and a CR LF copy of a head.
  for f in "$a"/*; do
    n="$(basename "$f")"
    head -n 30 "$f" > "$di/$n.head"
    tail -n 30 "$f" > "$di/$n.tail"
    head -n 30 "$f" | sed 's/$/\r/' > "$di/$n.crlf"
    LC_ALL=C grep -a -m 20 '[^ -~	]' "$f" > "$di/$n.high" || rm -f "$di/$n.high"
  done
  LC_ALL=C grep -a "$bs" "$a/pugleaf-merged.active.2025-06" > "$di/backspace" || true
  # Reader: GP lines (LF, end byte 26), CR LF texts, TAB texts, fixed packed-decimal records,
  # dBASE records (after their header, with their own length), length-prefixed records.
  for f in "$a/isc.active.2025-07-15" "$a/i2pn2.org.active" "$a/pugleaf-merged.active.2025-06"; do
    { reader_params 13 0 1 1 0 2 1 0; head -c 3000 "$f"; } > "$rd/gp-$(basename "$f")"
  done
  { reader_params 13 0 1 1 0 2 1 2; tail -n 40 "$a/i2pn2.org.active"; } > "$rd/gp-end-i2pn2"
  { reader_params 11 0 0 0 0 0 1 2; head -c 3000 "$c/Ams_PODownload_20041231.txt"; } > "$rd/txt-ams"
  { reader_params 11 0 0 0 0 0 1 0; cat "$c/DTAR020.cbl"; } > "$rd/txt-copybook"
  { reader_params 12 0 0 0 0 0 1 0; head -c 3000 "$c/DTAR020.csv"; } > "$rd/tab-dtar020"
  { reader_params 6 27 0 0 0 0 0 0; head -c 2700 "$c/DTAR020.bin"; } > "$rd/fix-dtar020"
  for f in "$c/DTAR1000_Store_file_std.bin" "$c/ZOS.FCUSTDAT_150.vb.bin"; do
    { reader_params 20 0 0 0 0 0 0 2; head -c 3000 "$f"; } > "$rd/mv-$(basename "$f")"
  done
  for f in "$d"/*.dbf "$d"/*.DBF; do
    set -- $(od -An -tu2 -j8 -N4 --endian=little "$f")
    hl="$1" rl="$2" n="$(basename "$f")"
    [ "$rl" -gt 0 ] && [ "$rl" -le 4000 ] || continue
    # Up to 3000 bytes from the first record, and the table's last bytes (its end byte).
    { reader_params 5 "$rl" 0 0 0 0 1 2; tail -c +"$((hl + 1))" "$f" | head -c 3000; } > "$rd/db3-$n"
    { reader_params 7 "$rl" 0 0 0 0 1 2; tail -c "$((rl * 3 + 1))" "$f"; } > "$rd/fe-tail-$n"
    # One record for field location, fields by position.
    { field_params 5 0 0 2 10 1 "$rl" 12 8 "$((rl / 2))" 65535; tail -c +"$((hl + 1))" "$f" | head -c "$rl"; } > "$fl/db3-$n"
  done
  # Field location: list lines by blank, comma and tab fields; packed-decimal records by position.
  for k in 1 2 8 1000 45000; do
    { field_params 13 32 1 1 0 2 0 4 0 9 0; line "$a/isc.active.2025-07-15" $k; } > "$fl/gp-isc-$k"
    { field_params 11 9 2 1 0 2 0 3 0 1 65535; line "$a/isc.newsgroups.2025-07-15" $k | sed 's/$/\r/'; } > "$fl/tab-newsgroups-$k"
  done
  for k in 4 40 400 4000 40000 100000; do
    { field_params 13 32 1 1 0 2 0 1 8 0 0; line "$a/pugleaf-merged.active.2025-06" $k; } > "$fl/gp-pugleaf-$k"
  done
  for k in 1 2 100 379; do
    { field_params 6 0 0 1 8 9 2 11 4 22 6; tail -c +"$(((k - 1) * 27 + 1))" "$c/DTAR020.bin" | head -c 27; } > "$fl/fix-dtar020-$k"
    { field_params 12 9 2 1 0 3 0 6 0 2 0; line "$c/DTAR020.csv" $k; } > "$fl/tab-dtar020-$k"
  done
  echo "fuzz/run.sh: seeds cut from $real: $(find "$out" -type f | wc -l) files"
}
seed_real

only=" $* "
mkdir -p "$dir/crashes"
status=0
summary=""
found=0
for target in "$dir"/fuzz-bin/*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  if [ "$only" != "  " ]; then
    case "$only" in *" $name "*) ;; *) continue ;; esac
  fi
  corpus="$dir/corpus/$name"
  log="$dir/logs/$name.log"
  mkdir -p "$corpus" "$dir/logs"
  before="$(find "$dir/crashes" -name "$name-*" -type f | wc -l)"
  set --
  # Paths are absolute: a target may change its working directory.
  [ -d "$root/fuzz/seeds/$name" ] && set -- "$@" "$root/fuzz/seeds/$name"
  [ -d "$dir/seeds-real/$name" ] && set -- "$@" "$dir/seeds-real/$name"
  [ -f "$root/fuzz/$name.dict" ] && set -- "$@" "-dict=$root/fuzz/$name.dict"
  if [ $long = 1 ]; then
    set -- "$@" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
  fi
  echo "fuzz/run.sh: $name for ${seconds}s, $workers worker(s), log $log"
  # Standard input is closed off: nothing a target opens may wait for a terminal.
  # In the long mode the workers' own output goes to files of their own; the log keeps the
  # overseer's lines and the reports of the crashes.
  if ! ( cd "$dir/logs" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/crashes/$name-" "$corpus" "$@" </dev/null >"$log" 2>&1 ); then
    tail -n 40 "$log" >&2
    echo "fuzz/run.sh: $name failed; inputs in $dir/crashes/" >&2
    status=1
  fi
  if [ $long = 1 ]; then
    execs="$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')"
  else
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  fi
  after="$(find "$dir/crashes" -name "$name-*" -type f | wc -l)"
  found=$((found + after - before))
  result="$name: ${seconds}s, $workers worker(s), ${execs:-?} executions, $(find "$corpus" -type f | wc -l) corpus files, $((after - before)) new crash input(s)"
  echo "fuzz/run.sh: $result"
  summary="$summary$result
"
done
printf '%s' "$summary" > "$dir/logs/summary.txt"
[ -z "$summary" ] || { echo "fuzz/run.sh: summary"; printf '%s' "$summary"; }
[ $found -eq 0 ] || status=1
exit $status
