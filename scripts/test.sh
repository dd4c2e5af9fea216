#!/usr/bin/env bash
# Sets up and runs the whole test suite. Extra arguments go to ctest (for example -L unit).
# With --stress N first, the suite runs N times as a busy two-core machine meets it
# (scripts/stress-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [[ "${1:-}" == "--stress" ]]; then
  shift
  exec bash scripts/stress-tests.sh "$@"
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
