#!/bin/sh
# Installs the Debian packages the build and the tests need, when run as root; otherwise says
# exactly what to install. Usage: scripts/deps.sh [extra package...]
set -e
packages="cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev python3 tmux gnucobol3 python3-dbfread pandoc libsqlite3-dev libsodium-dev sqlite3 pkg-config $*"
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
