#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ./run.sh with and without a display, on stand-ins for cmake and
# install-deps that note their calls: without a display it says so before
# anything is installed or built, builds kv6240ctl and the simulator only,
# says where they are, and does not start the window.
#
#   check_run_sh_display.sh RUN_SH
set -uo pipefail

run_sh=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

mkdir -p "$work/tree/scripts" "$work/stubs"
cp "$run_sh" "$work/tree/run.sh"
for stub in "$work/tree/scripts/install-deps" "$work/stubs/cmake"; do
  printf '#!/bin/sh\necho "stub: %s $*" >&2\n' "$(basename "$stub")" >"$stub"
  chmod +x "$stub" "$work/tree/run.sh"
done

# case | environment | the targets built | whether "no display" is said first
cases=(
  "no_display||kv6240-sim kv6240ctl|yes"
  "x11|DISPLAY=:99|kv6240-tool kv6240-sim kv6240ctl|no"
  "wayland|WAYLAND_DISPLAY=wayland-0|kv6240-tool kv6240-sim kv6240ctl|no"
  "offscreen|QT_QPA_PLATFORM=offscreen|kv6240-tool kv6240-sim kv6240ctl|no"
)

fail() {
  echo "FAIL $1: $2" >&2
  failed=1
}

for row in "${cases[@]}"; do
  IFS='|' read -r name setting targets said_first <<<"$row"
  # KV6240_COM1 takes the real-port branch, where the window would start.
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KV6240_COM1 ${setting:+"$setting"} \
    PATH="$work/stubs:$PATH" "$work/tree/run.sh" >"$work/out" 2>"$work/err" </dev/null
  code=$?
  first=$(head -n 1 "$work/err")
  build=$(grep '^stub: cmake --build' "$work/err" || true)
  [[ "$build" == *"--target $targets" ]] || fail "$name" "built '${build}', not $targets"
  grep -q "^run.sh: the programs are in $work/tree/build/bin: $targets\$" "$work/out" ||
    fail "$name" "does not say where the programs are: $(cat "$work/out")"
  if [[ $said_first == yes ]]; then
    [[ $code -eq 1 ]] || fail "$name" "exit $code, not 1"
    [[ "$first" == "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset)"* ]] ||
      fail "$name" "the first line is '$first'"
    grep -q '^run.sh: the window was not started: there is no display$' "$work/err" ||
      fail "$name" "does not say the window was not started"
  else
    grep -q 'no display' "$work/err" && fail "$name" "says there is no display"
    # It went on to the demo, whose simulator is no part of the stand-in tree.
    grep -q 'the simulated sensor did not start' "$work/err" || fail "$name" "did not go on to the demo"
  fi
done

if ((failed)); then
  echo "--- last standard error" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "run.sh: the display rule holds"
