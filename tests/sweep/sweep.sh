#!/bin/sh
# The long fault sweep: builds sortcall, nglist, recload and the record-level program and
# makes every platform call of every job fail in turn, with every kind of fault. With
# --sanitize the programs are built with AddressSanitizer and UndefinedBehaviorSanitizer (in
# build-sanitize, or BUILD_DIR). Further
# arguments go to fault_sweep.py (--jobs, --services, --workers, --keep DIR, --allow-work-files).
set -e
cd "$(dirname "$0")/../.."
flags=
build=${BUILD_DIR:-build}
if [ "$1" = "--sanitize" ]; then
  shift
  flags=-DNGLIST_SANITIZE=ON
  build=${BUILD_DIR:-build-sanitize}
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $flags >/dev/null
cmake --build "$build" --target sortcall nglist recload sweep_record_sort
# The sweep runs the programs from scratch directories: their folder must be absolute.
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
exec python3 tests/sweep/fault_sweep.py --bin "$build/bin" "$@"
