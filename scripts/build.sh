#!/bin/sh
# Configures and builds into build/ (or the directory given in BUILD_DIR) with Ninja; the
# arguments go to the configuration. BUILD_TARGETS names the targets to build (default all).
set -e
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
if [ -n "${BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086 # one word per target
  cmake --build "$dir" -j"$(nproc)" --target $BUILD_TARGETS
else
  cmake --build "$dir" -j"$(nproc)"
fi
