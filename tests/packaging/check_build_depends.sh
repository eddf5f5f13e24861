#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install-deps installs what debian/control builds with: everything
# the package build needs is in its full set, so that ./test.sh's package
# build finds it on a fresh machine, and what the programs are built from
# (all but the test-only <!nocheck> packages) is also in the run set that
# ./run.sh builds with.
#
#   check_build_depends.sh SOURCE_DIR
SOURCE_DIR=$1
BUILD_DIR= PROGRAMS=
source "$(dirname "$0")/common.sh"

control=$SOURCE_DIR/debian/control
install_deps=$SOURCE_DIR/scripts/install-deps
full=" $("$install_deps" full --print | tr '\n' ' ') "
run=" $("$install_deps" run --print | tr '\n' ' ') "
[[ "$full" != "  " && "$run" != "  " ]] || fail "install-deps --print lists nothing"

# The Build-Depends field, one relation a line: "name" or "name nocheck".
relations=$(sed -n '/^Build-Depends:/,/^[^ ]/{/^Build-Depends:/{s/^Build-Depends://;p;d};/^ /p}' "$control" |
  tr ',' '\n' | sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/^[[:space:]]*//; s/[[:space:]]*$//' | grep -v '^$')
(($(wc -l <<<"$relations") > 5)) || fail "cannot read Build-Depends of $control: $relations"

missing=()
while IFS= read -r relation; do
  profile=
  [[ "$relation" == *"<!nocheck>"* ]] && profile=nocheck
  name=${relation%%[ <]*}
  # debhelper provides the compat level.
  [[ $name == debhelper-compat ]] && name=debhelper
  [[ "$full" == *" $name "* ]] || missing+=("$name (full set)")
  if [[ -z $profile && $name != debhelper ]]; then
    [[ "$run" == *" $name "* ]] || missing+=("$name (run set)")
  fi
done <<<"$relations"
((${#missing[@]} == 0)) || fail "debian/control builds with packages install-deps does not install: ${missing[*]}"
echo "install-deps installs each of the $(wc -l <<<"$relations") build dependencies"
