#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kv6240ctl's bash completion: it offers every command, option and settable
# parameter that --help names, and completes what a technician types, one
# row per command line. bash-completion's own helpers are stood in for by
# the least they do, so the check needs no bash-completion installed.
#
#   check_completion.sh COMPLETION_FILE KV6240CTL
COMPLETION=$1 CTL=$2
BUILD_DIR= PROGRAMS=
source "$(dirname "$0")/common.sh"

help=$("$CTL" --help) || fail "kv6240ctl --help failed"
# The lists the completion offers: its commands, options and parameters.
script=$(sed -n '/local \(commands\|options\|parameters\)="/,/"$/p' "$COMPLETION")
missing=()
while IFS= read -r word; do
  grep -qE -- "(^|[^a-z-])$word([^a-z-]|\$)" <<<"$script" || missing+=("$word")
done < <(
  grep -oE -- '--[a-z][a-z-]*[a-z]' <<<"$help" | sort -u
  sed -n '/^commands:/,/^$/{s/^  \([a-z][a-z-]*\).*/\1/p}' <<<"$help"
  # The settable parameters: "NAME: range-max (2000-10000), scale (...)".
  sed -n '/NAME:/,/^  [a-z]/p' <<<"$help" | grep -oE '[a-z][a-z_-]+ \(' | sed 's/ (//'
)
((${#missing[@]} == 0)) || fail "the completion does not offer ${missing[*]}"

_init_completion() {
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  words=("${COMP_WORDS[@]}")
  cword=$COMP_CWORD
}
_filedir() { COMPREPLY=("<files>"); }
compopt() { :; }
complete() { :; }
source "$COMPLETION"

# the words typed, the last one being completed | what is offered
rows=(
  "kv6240ctl |read write address set-address scan monitor save restore"
  "kv6240ctl se|set-address"
  "kv6240ctl --port COM1 s|set-address scan save"
  "kv6240ctl -a 3 mon|monitor"
  "kv6240ctl read --form|--format"
  "kv6240ctl read --format |table csv json"
  "kv6240ctl read -f j|json"
  "kv6240ctl read --format=c|csv"
  "kv6240ctl read -p COM2|COM2 COM20 COM21 COM22 COM23 COM24 COM25"
  "kv6240ctl write |range_max scale offset ad_gain da_max da_min"
  "kv6240ctl -p COM2 write d|da_max da_min"
  "kv6240ctl monitor --mqtt-version |5 3.1.1"
  "kv6240ctl write scale |"
  "kv6240ctl restore |<files>"
  "kv6240ctl monitor --mqtt |mqtt:// mqtts://"
  "kv6240ctl monitor --interval |"
)
for row in "${rows[@]}"; do
  line=${row%%|*} expected=${row#*|}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kv6240ctl
  got="${COMPREPLY[*]}"
  [[ "$got" == "$expected" ]] || fail "'$line' offers '$got', not '$expected'"
done
echo "completion: offers what --help names and completes each command line as expected"
