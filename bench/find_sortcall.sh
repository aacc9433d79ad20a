# Sourced by the benchmark scripts: with ROOT the checkout and SORTCALL the --sortcall given
# (or empty), leaves in SORTCALL the absolute path of the program to measure. The default is
# build-bench/bin/sortcall, built (RelWithDebInfo) when missing.
if [ -z "$SORTCALL" ]; then
  SORTCALL=$ROOT/build-bench/bin/sortcall
  if [ ! -x "$SORTCALL" ]; then
    cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    ninja -C "$ROOT/build-bench" sortcall >/dev/null
  fi
fi
SORTCALL=$(cd "$(dirname "$SORTCALL")" && pwd)/$(basename "$SORTCALL")
