#!/bin/sh
# The main job: builds nglist and runs the reconciliation on a fresh copy of the sample lists
# in scratch/demo, answering its prompt with Y. The reports stay there for reading.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
rm -rf scratch/demo
mkdir -p scratch/demo
cp examples/active examples/groups scratch/demo/
cd scratch/demo
printf 'Y\n' | ../../build/bin/nglist
echo
echo "The reports are in scratch/demo: CUS.LST and AUC.LST"
