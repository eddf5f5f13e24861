#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_man_sections.sh finds the faults it is there for: each row below
# spoils a good page in one way, and the check must fail on it naming the
# fault; the good page itself must pass.
#
#   check_man_sections_faults.sh CHECK_SCRIPT
CHECK=$1
BUILD_DIR= PROGRAMS=
source "$(dirname "$0")/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-man.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/good.1" <<'PAGE'
.TH PROBE 1 "2026-12-31" "kv6240-tool 0.1.0" "User Commands"
.SH NAME
probe \- a page to spoil
.SH SYNOPSIS
.B probe
.SH DESCRIPTION
.B probe
does one thing.
.SS How
.PP
Well.
.SH OPTIONS
.TP
.B \-\-help
Print the usage.
.SH COPYRIGHT
Released under the MIT licence.
PAGE

# name | sed script applied to the good page | what the failure must say
rows=(
  'doubled heading|/^\.SH DESCRIPTION/a .SH DESCRIPTION|section "DESCRIPTION" appears twice'
  'doubled heading apart|$a .SH NAME\nprobe again|section "NAME" appears twice'
  'empty section|/^\.TP/,/^Print/d|section heading "OPTIONS" (line 12) has no text under it'
  'empty section of comments and breaks|/^\.TP/,/^Print/c .\\" nothing yet\n.PP\n|heading "OPTIONS"'
  'empty last section|/^Released/d|section heading "COPYRIGHT"'
  'empty subsection|/^Well\./d|subsection heading "How"'
  'no synopsis|/^\.SH SYNOPSIS/,/^\.B probe$/d|no section SYNOPSIS'
  'quoted heading counted as the same|/^\.SH DESCRIPTION/a .SH "DESCRIPTION"\nagain|section "DESCRIPTION" appears twice'
  'licence not named|s/MIT licence/same terms as before/|does not name the MIT licence'
)

"$CHECK" "$work/good.1" >/dev/null || fail "the good page does not pass"
for row in "${rows[@]}"; do
  IFS='|' read -r name edit expected <<<"$row"
  page="$work/${name// /_}.1"
  sed -e "$edit" "$work/good.1" >"$page"
  ! cmp -s "$page" "$work/good.1" || fail "$name: the edit changed nothing"
  if out=$("$CHECK" "$page" 2>&1); then
    fail "$name: the check passes a page it should fail"
  fi
  [[ "$out" == *"$expected"* ]] || fail "$name: the check says '$out', not '$expected'"
done
echo "the check fails each of ${#rows[@]} spoilt pages and passes the good one"
