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
# programs this build has: a program that is not built takes its executable
# and its man page with it.
expected_files() {
  local list=$1 line name
  while IFS= read -r line; do
    [[ -z "$line" || "$line" == \#* ]] && continue
    name=${line##*/}
    case "$line" in
      usr/bin/*) ;;
      usr/share/man/man1/*) name=${name%.gz}; name=${name%.1} ;;
      *) echo "$line"; continue ;;
    esac
    [[ " $PROGRAMS " == *" $name "* ]] && echo "$line"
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
