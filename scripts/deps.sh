#!/bin/sh
# Installs the Debian packages the build needs, when run as root; otherwise says exactly what to
# install. Usage:
#   scripts/deps.sh --demo [extra package...]   what the programs alone build on (the demo)
#   scripts/deps.sh [extra package...]          that, and what the tests, the manual pages, the
#                                               Debian package and the benchmarks need
set -e
build="cmake g++ ninja-build pkg-config libsqlite3-dev libsodium-dev"
tests="libgtest-dev libgmock-dev libbenchmark-dev python3 tmux gnucobol3 python3-dbfread
  sqlite3 pandoc groff-base dpkg-dev file time"
if [ "$1" = "--demo" ]; then
  shift
  packages="$build $*"
else
  packages="$build $tests $*"
fi
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing:$missing"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null ||
    { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null; }
else
  echo "missing Debian packages:$missing" >&2
  echo "install them with: sudo apt-get install$missing" >&2
  exit 1
fi
