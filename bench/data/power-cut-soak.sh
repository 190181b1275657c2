#!/usr/bin/env bash
# The power-cut soak: the power-cut test of the data store (tests/harness/power_cut_test.cpp)
# with 1,000 rounds instead of the 60 of CI. Prints the test's figures line (and its failures,
# if any); the figures of a run go into bench/README.md.
#
#   bench/data/power-cut-soak.sh [rounds] [seed]
#
# It builds first (scripts/build) unless QUILLET_SOAK_NO_BUILD=1.
set -uo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-1000}
seed=${2:-$RANDOM$RANDOM}
BUILD_DIR=${BUILD_DIR:-build}
if [ "${QUILLET_SOAK_NO_BUILD:-0}" != 1 ]; then scripts/build >/dev/null || exit 1; fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$(date +%s)
QUILLET_POWER_CUT_ROUNDS=$rounds QUILLET_POWER_CUT_SEED=$seed \
  "$BUILD_DIR/tests/harness/quillet_reliability_tests" --gtest_filter='PowerCut.*' >"$log" 2>&1
status=$?
grep '^power cuts:' "$log"
[ $status -eq 0 ] || grep -A8 ': Failure' "$log" | grep -v '^power cuts:' | head -200
echo "power-cut soak: $rounds rounds, seed $seed, $(($(date +%s) - start)) s, $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
