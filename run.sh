#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the tool. Unless KV6240_COM1 is
# set or --real is given, COM1 is a simulated sensor on a pseudo-terminal.
# kv6240ctl and kv6240-sim are built beside it, into build/bin.
set -euo pipefail
cd "$(dirname "$0")"

real=0
args=()
for a in "$@"; do
  if [[ "$a" == --real ]]; then real=1; else args+=("$a"); fi
done

# The window needs a display; without one Qt would abort after the build.
# The command line needs none, so it is built all the same.
display=1
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  display=0
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): building kv6240ctl and kv6240-sim only;" \
       "the window needs a desktop session, ssh -X, or QT_QPA_PLATFORM=offscreen" >&2
fi

# Only what the demo runs: the tool, the simulator and kv6240ctl, none of
# the tests, fuzz replays or benchmarks, nor the packages they are built
# with. The options stay in build/'s cache; ./test.sh turns them back on.
targets=(kv6240-sim kv6240ctl)
((display)) && targets=(kv6240-tool "${targets[@]}")
scripts/install-deps run
cmake -S . -B build -G Ninja -DKV6240_BUILD_TESTS=OFF -DKV6240_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target "${targets[@]}"
echo "run.sh: the programs are in $PWD/build/bin: ${targets[*]}"
if ((!display)); then
  echo "run.sh: the window was not started: there is no display" >&2
  exit 1
fi

if [[ $real -eq 1 || -n "${KV6240_COM1:-}" ]]; then
  echo "run.sh: starting kv6240-tool on the real ports${KV6240_COM1:+ (COM1 is $KV6240_COM1)}"
  exec build/bin/kv6240-tool "${args[@]}"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-demo.XXXXXX")
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Read through a descriptor of our own: a coproc that ends at once (no
# simulator built) takes its descriptors with it before they are read.
exec {sim_out}< <(exec build/bin/kv6240-sim --link "$dir/COM1")
sim_pid=$!
read -r -t 10 ready path <&"$sim_out" || { echo "run.sh: the simulated sensor did not start" >&2; exit 1; }
[[ "$ready" == ready ]] || { echo "run.sh: the simulated sensor said: $ready $path" >&2; exit 1; }

echo "run.sh: COM1 is a simulated sensor at address 1 ($dir/COM1 -> $path); set KV6240_COM1 or pass --real for hardware"
KV6240_COM1="$dir/COM1" build/bin/kv6240-tool "${args[@]}"
