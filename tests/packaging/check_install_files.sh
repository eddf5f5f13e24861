#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An install into an empty root puts there exactly the expected files.
#
#   check_install_files.sh BUILD_DIR EXPECTED_LIST "PROGRAMS"
BUILD_DIR=$1 EXPECTED=$2 PROGRAMS=$3
source "$(dirname "$0")/common.sh"

root=$(install_into_temp_root)
trap 'rm -rf "$root"' EXIT

diff -u <(expected_files "$EXPECTED") <(files_below "$root") ||
  fail "the installed files differ from $EXPECTED (- expected, + installed)"

for program in $PROGRAMS; do
  [[ -x "$root/usr/bin/$program" ]] || fail "usr/bin/$program is not executable"
done
# A page that man cannot format is as good as none. man-db is on nearly every
# Debian system but not among the build's packages, so it is used if present.
# The pages hold Chinese button captions, which need a UTF-8 locale.
if command -v man >/dev/null; then
  for page in "$root"/usr/share/man/man1/*; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
      fail "man cannot show ${page#"$root"/}: $out"
    [[ -z "$out" ]] || fail "man warns on ${page#"$root"/}: $out"
  done
fi
echo "install: $(files_below "$root" | wc -l) files as expected"
