#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The rooms' include rules, as docs/architecture.md draws them: each room
# includes only the rooms its library links (so monitor/ and controller/
# never reach into each other), and protocol/ includes no Qt and no POSIX
# header. Prints every include that breaks a rule, with its file and line,
# and fails when there is one.
#
#   check_includes.sh SOURCE_ROOT
set -uo pipefail
root=${1:?usage: check_includes.sh SOURCE_ROOT}

# room | the rooms it may include besides itself
rules=(
  'protocol|'
  'serial|protocol'
  'line|serial protocol'
  'window|protocol'
  'controller|window line serial protocol'
  'monitor|line protocol'
  'app|controller monitor window line serial protocol'
  'cli|line serial protocol'
  'sim|protocol'
)
rooms=()
for rule in "${rules[@]}"; do rooms+=("${rule%%|*}"); done
room_pattern=$(IFS='|'; echo "${rooms[*]}")

# POSIX and system headers the codec must not need: it does no I/O.
posix_headers='unistd|fcntl|termios|poll|pty|signal|dirent|pwd|grp|netdb|spawn|dlfcn|pthread|(sys|arpa|netinet|linux)/[a-z_0-9]+'

faults=0
report() {
  echo "$1"
  faults=$((faults + 1))
}

for rule in "${rules[@]}"; do
  room=${rule%%|*}
  allowed=" $room ${rule#*|} "
  [[ -d "$root/$room" ]] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E "s/^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($room_pattern)\/.*/\1/" <<<"$text")
    if [[ "$allowed" != *" $target "* ]]; then
      report "${file#"$root"/}:$line: $room/ includes $target/: $(sed -E 's/^[[:space:]]+//' <<<"$text")"
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' \
             "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($room_pattern)/" "$root/$room")
done

if [[ -d "$root/protocol" ]]; then
  while IFS=: read -r file line text; do
    report "${file#"$root"/}:$line: protocol/ includes a Qt header: $text"
  done < <(grep -rnE --include='*.h' --include='*.cpp' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q[A-Za-z]+|Qt[A-Za-z]*/[^>]*|q[a-z]+\.h)>' "$root/protocol")
  while IFS=: read -r file line text; do
    report "${file#"$root"/}:$line: protocol/ includes a POSIX header: $text"
  done < <(grep -rnE --include='*.h' --include='*.cpp' \
             "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix_headers)\.h>" "$root/protocol")
fi

if ((faults > 0)); then
  echo "$faults include(s) against the rooms' rules (docs/architecture.md)"
  exit 1
fi
