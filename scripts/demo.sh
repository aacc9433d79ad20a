#!/bin/sh
# The main job: builds nglist alone (no tests, so no GoogleTest) and runs the reconciliation on
# a fresh copy of the sample lists in scratch/demo, answering its prompt with Y. The reports stay
# there for reading.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh --demo
BUILD_TARGETS=nglist scripts/build.sh -DBUILD_TESTING=OFF
nglist="$(cd "${BUILD_DIR:-build}" && pwd)/bin/nglist"
rm -rf scratch/demo
mkdir -p scratch/demo
cp examples/active examples/groups scratch/demo/
cd scratch/demo
printf 'Y\n' | "$nglist"
echo
echo "The reports are in scratch/demo: CUS.LST and AUC.LST"
