#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cpack builds a Debian package that installs the same files as
# cmake --install and names what the tool needs at run time: the Qt 6
# libraries and a font that shows the window's Chinese texts.
#
#   check_deb_package.sh BUILD_DIR EXPECTED_LIST "PROGRAMS" VERSION
BUILD_DIR=$1 EXPECTED=$2 PROGRAMS=$3 VERSION=$4
source "$(dirname "$0")/common.sh"
need cpack
need dpkg-deb

work=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
if grep -q '^CMake \(Warning\|Error\)' "$work/cpack.log"; then
  cat "$work/cpack.log" >&2
  fail "cpack warns about its configuration"
fi
debs=("$work"/*.deb)
((${#debs[@]} == 1)) && [[ -f "${debs[0]}" ]] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ "${deb##*/}" == "kv6240-tool_${VERSION}_${arch}.deb" ]] || fail "package file is named ${deb##*/}"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == kv6240-tool ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$VERSION" ]] || fail "Version: $(field Version), the project is $VERSION"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ "$(field Section)" == electronics ]] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'Name <address>': $(field Maintainer)"
[[ -n "$(field Description)" ]] || fail "no Description"

depends=$(field Depends)
# Each dependency alone, without its version.
names=" $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//' | tr '\n' ' ') "
needed="fonts-noto-cjk"
for program in $PROGRAMS; do
  case $program in
    kv6240-tool) needed+=" libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6network6" ;;
    kv6240ctl) needed+=" libqt6core6 libqt6serialport6 libqt6network6" ;;
  esac
done
for package in $needed; do
  [[ "$names" == *" $package "* ]] || fail "Depends does not name $package: $depends"
done
# A build's own libraries are linked statically; nothing may depend on a
# package that Debian does not have.
[[ "$names" != *kv6240* ]] || fail "Depends names a kv6240 package: $depends"

diff -u <(expected_files "$EXPECTED") \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) ||
  fail "the package's files differ from $EXPECTED (- expected, + packaged)"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
for program in $PROGRAMS; do
  kind=$(file -b "$work/root/usr/bin/$program")
  [[ "$kind" == *ELF* && "$kind" == *stripped* && "$kind" != *"not stripped"* ]] ||
    fail "usr/bin/$program in the package is not a stripped program: $kind"
done
echo "package ${deb##*/}: Depends: $depends"
