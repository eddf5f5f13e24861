#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The soak runs: 100,000 poll round trips against kv6240-sim with the
# resident memory checked, then 2,000 under valgrind's memcheck, which must
# find no error and no memory definitely lost. Either failing fails the script.
#
# Usage: bench/soak.sh [BUILD_DIR]   (default build, configured if need be)
# Environment: SOAK_ROUND_TRIPS (100000), VALGRIND_ROUND_TRIPS (2000).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" --target kv6240_soak kv6240-sim >/dev/null
soak="$build_dir/bin/kv6240_soak"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

"$soak" --round-trips "${SOAK_ROUND_TRIPS:-100000}"

if ! command -v valgrind >/dev/null; then
  echo "soak: valgrind is not installed; the memcheck run is left out" >&2
  exit 0
fi
# Valgrind's own process is what VmRSS measures there, so no growth limit.
valgrind --tool=memcheck --quiet --error-exitcode=3 --leak-check=full \
  --errors-for-leak-kinds=definite --show-leak-kinds=definite \
  "$soak" --round-trips "${VALGRIND_ROUND_TRIPS:-2000}" --warm-up 200 --max-growth-kib 1e12
echo "soak: memcheck found no error"
