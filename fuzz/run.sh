#!/bin/sh
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for SECONDS seconds
# (default 30) with AddressSanitizer and UndefinedBehaviorSanitizer. A target's corpus is kept
# in build-fuzz/corpus/NAME; fuzz/NAME.dict is used when present, and the texts of
# fuzz/seeds/NAME/ start the corpus. Crash inputs are left in build-fuzz/crashes/.
#   fuzz/run.sh [SECONDS]
set -e
cd "$(dirname "$0")/.."
seconds="${1:-30}"
root="$(pwd)"
dir="${FUZZ_BUILD_DIR:-build-fuzz}"
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac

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

mkdir -p "$dir/crashes"
status=0
for target in "$dir"/fuzz-bin/*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  set -- "$corpus"
  # Paths are absolute: a target may change its working directory.
  [ -d "$root/fuzz/seeds/$name" ] && set -- "$@" "$root/fuzz/seeds/$name"
  [ -f "$root/fuzz/$name.dict" ] && set -- "$@" "-dict=$root/fuzz/$name.dict"
  echo "fuzz/run.sh: $name for ${seconds}s"
  # Standard input is closed off: nothing a target opens may wait for a terminal.
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/crashes/$name-" "$@" </dev/null; then
    echo "fuzz/run.sh: $name failed; inputs in $dir/crashes/" >&2
    status=1
  fi
done
exit $status
