# SPDX-License-Identifier: MIT
# Shared by the packaging checks: sourced, not run.
#
#   BUILD_DIR  the project's build directory
#   PROGRAMS   the programs this build has, separated by blanks

set -euo pipefail
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  command -v "$1" >/dev/null || fail "$1 is not installed (scripts/install-deps installs it)"
}

# The expected files (paths below the root, no leading slash) for the
# programs this build has, of one package or of all: a program that is not
# built takes its package's files with it (kv6240ctl's unit goes with
# kv6240ctl).
#
#   expected_files LIST [PACKAGE]
expected_files() {
  local list=$1 only=${2:-} package path
  while read -r package path; do
    [[ -z "$package" || "$package" == \#* ]] && continue
    [[ -z "$only" || "$package" == "$only" ]] || continue
    [[ " $PROGRAMS " == *" $package "* ]] && echo "$path"
  done <"$list" | sort
}

# Installs the build below a fresh root and prints the root's path. The
# caller removes it.
install_into_temp_root() {
  local root
  root=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-install.XXXXXX")
  if ! DESTDIR="$root" cmake --install "$BUILD_DIR" --prefix /usr >"$root.log" 2>&1; then
    cat "$root.log" >&2
    rm -rf "$root" "$root.log"
    fail "cmake --install into a temporary root failed"
  fi
  rm -f "$root.log"
  echo "$root"
}

# Files and links below a root, as paths without the root, sorted.
files_below() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
}
