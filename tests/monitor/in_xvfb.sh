#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a virtual X server of its own: Xvfb picks a free display
# number itself (-displayfd), so that tests running side by side never meet,
# and listens on no TCP port. The server is stopped when the command ends.
# Exits 77 (a skipped test) when Xvfb is missing.
#
#   in_xvfb.sh COMMAND [ARG...]
set -uo pipefail

command -v Xvfb >/dev/null || { echo "in_xvfb: Xvfb is missing (scripts/install-deps installs it)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-xvfb.XXXXXX")
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The number arrives once the server listens.
for _ in $(seq 200); do
  [[ -s "$work/display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "in_xvfb: Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
  sleep 0.05
done
[[ -s "$work/display" ]] || { echo "in_xvfb: Xvfb gave no display number"; exit 1; }

# libxkbcommon-x11 copies the keymap's names out of the server's replies
# with strndup, bounded but not NUL-terminated, which AddressSanitizer's
# strict_string_checks reports as an overflow; under the sanitizers that
# check is off here, on a real X server only.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

DISPLAY=:$(head -1 "$work/display") QT_QPA_PLATFORM=xcb "$@"
