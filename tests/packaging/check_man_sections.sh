#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each man page has the sections a reader looks for (NAME, SYNOPSIS,
# DESCRIPTION, COPYRIGHT with the licence), no section heading twice and no
# heading without text under it. man shows a doubled or an empty heading
# without a warning, so the install check does not see it.
#
#   check_man_sections.sh PAGE...
BUILD_DIR= PROGRAMS=
source "$(dirname "$0")/common.sh"

(($# > 0)) || fail "usage: check_man_sections.sh PAGE..."
status=0
for page in "$@"; do
  [[ -f "$page" ]] || fail "no man page $page"
  # awk prints one problem a line. A section is empty when nothing but
  # comments, blank lines and paragraph breaks stands between its heading and
  # the next heading (or the end); the same holds for a subsection.
  problems=$(awk '
    function unquote(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); gsub(/^"|"$/, "", s); return s }
    function close_heading() {
      if (heading != "" && !text) printf "%s heading \"%s\" (line %d) has no text under it\n", kind, heading, line
    }
    /^\.\\"/ || /^\.[ \t]*$/ || /^[ \t]*$/ || /^\.(PP|LP|P|sp|br)([ \t]|$)/ { next }
    /^\.(SH|SS)([ \t]|$)/ {
      close_heading()
      kind = ($0 ~ /^\.SH/) ? "section" : "subsection"
      heading = unquote(substr($0, 4)); line = NR; text = 0
      if (kind == "section") {
        if (heading in seen) printf "section \"%s\" appears twice (lines %d and %d)\n", heading, seen[heading], NR
        else seen[heading] = NR
      }
      next
    }
    { text = 1 }
    END {
      close_heading()
      split("NAME SYNOPSIS DESCRIPTION COPYRIGHT", required, " ")
      for (i = 1; i in required; i++)
        if (!(required[i] in seen)) printf "no section %s\n", required[i]
    }' "$page")
  if [[ -z "$problems" ]] && ! sed -n '/^\.SH COPYRIGHT/,/^\.SH/p' "$page" | grep -q 'MIT'; then
    problems="the COPYRIGHT section does not name the MIT licence"
  fi
  if [[ -n "$problems" ]]; then
    sed "s|^|FAIL: ${page##*/}: |" <<<"$problems" >&2
    status=1
  else
    echo "${page##*/}: sections as expected"
  fi
done
exit "$status"
