#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every option and command a program's --help names is described in its man
# page, so a page does not fall behind its program; and the page's header
# carries the project's version.
#
#   check_man_options.sh VERSION MAN_DIR PROGRAM_PATH...
VERSION=$1 MAN_DIR=$2
shift 2
BUILD_DIR= PROGRAMS=
source "$(dirname "$0")/common.sh"

for program in "$@"; do
  name=${program##*/}
  page=$MAN_DIR/$name.1
  [[ -f "$page" ]] || fail "$name has no man page $page"
  grep -q "^\.TH .* \"kv6240-tool $VERSION\" " "$page" ||
    fail "the header (.TH) of $page does not name kv6240-tool $VERSION"
  help=$("$program" --help) || fail "$name --help failed"
  # The page as text: troff writes a minus sign as \-.
  text=$(sed 's/\\-/-/g' "$page")
  missing=()
  while IFS= read -r option; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" || missing+=("$option")
  done < <(grep -oE -- '--[a-z][a-z-]*[a-z]' <<<"$help" | sort -u)
  # Commands, where the program has them: the first word of each entry of a
  # "commands:" list.
  while IFS= read -r command; do
    grep -qE "^\.B $command( |\$)" "$page" || missing+=("$command")
  done < <(sed -n '/^commands:/,/^$/{s/^  \([a-z][a-z-]*\).*/\1/p}' <<<"$help")
  ((${#missing[@]} == 0)) || fail "the man page of $name does not describe ${missing[*]}"
  echo "$name: every option and command of --help is in its man page"
done
