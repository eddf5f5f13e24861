#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
jobs=$(nproc)

# Tests and benchmarks on, also in a build/ that ./run.sh configured without.
cmake -S . -B build -G Ninja -DKV6240_WERROR="$werror" \
  -DKV6240_BUILD_TESTS=ON -DKV6240_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=$?

# Bounded fuzz runs, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer; its ctest summary is the last thing printed.
scripts/fuzz || status=$?
scripts/test-sanitizers || status=$?
exit "$status"
