#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dpkg-buildpackage -b builds the three packages from a copy of the source
# tree, as from a clean clone; lintian finds no error and no warning in
# them; each package holds its share of the install and names what it needs,
# and the command-line packages pull in neither the window's libraries nor
# the CJK font. Slow (it builds and tests the whole tree once more): labelled
# slow, so that the package's own test run leaves it out.
#
#   check_debian_packages.sh SOURCE_DIR EXPECTED_LIST VERSION
SOURCE_DIR=$1 EXPECTED=$2 VERSION=$3
BUILD_DIR= PROGRAMS="kv6240-tool kv6240ctl kv6240-sim"
source "$(dirname "$0")/common.sh"
need dpkg-buildpackage
need dh
need lintian
need readelf

work=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-debian.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$SOURCE_DIR/scripts/build-debs" "$work" >/dev/null || fail "scripts/build-debs failed"

# The clean target takes the tree back to what was copied (else the build's
# leftovers would go into a source package), and the source package builds.
(cd "$work/src" && debian/rules clean) >>"$work/build.log" 2>&1 || fail "debian/rules clean failed"
diff -u "$work/source.files" <(cd "$work/src" && find . \( -type f -o -type l \) | sort) ||
  fail "debian/rules clean leaves files behind (+) or removes some (-)"
if ! (cd "$work" && dpkg-source -b src) >>"$work/build.log" 2>&1; then
  tail -n 20 "$work/build.log" >&2
  fail "dpkg-source -b failed"
fi

arch=$(dpkg --print-architecture)
changes=$work/kv6240-tool_${VERSION}_${arch}.changes
[[ -f "$changes" ]] || fail "no ${changes##*/}: $(ls "$work")"
# lintian prints E: and W: lines for errors and warnings (overridden tags,
# each with its reason in debian/, are not shown).
lintian_out=$(lintian --no-cfg --fail-on none "$changes" "$work/kv6240-tool_${VERSION}.dsc" 2>&1) || fail "lintian did not run: $lintian_out"
bad=$(grep -E '^[EW]: ' <<<"$lintian_out" || true)
[[ -z "$bad" ]] || fail "lintian reports:"$'\n'"$bad"

for package in $PROGRAMS; do
  deb=$work/${package}_${VERSION}_${arch}.deb
  [[ -f "$deb" ]] || fail "no ${deb##*/}"
  field() { dpkg-deb -f "$deb" "$1"; }
  [[ "$(field Version)" == "$VERSION" ]] || fail "$package: Version $(field Version), the project is $VERSION"
  [[ "$(field Architecture)" == "$arch" ]] || fail "$package: Architecture $(field Architecture)"
  [[ "$(field Section)" == electronics ]] || fail "$package: Section $(field Section)"
  [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "$package: Maintainer is not 'Name <address>': $(field Maintainer)"
  [[ "$(field Maintainer)" != *.invalid* ]] || fail "$package: Maintainer is a placeholder: $(field Maintainer)"
  depends=$(field Depends)
  # Each dependency alone, without its version.
  names=" $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//' | tr '\n' ' ') "

  case $package in
    kv6240-tool) needed="fonts-noto-cjk libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6network6" ;;
    kv6240ctl) needed="libqt6core6 libqt6serialport6 libqt6network6" ;;
    kv6240-sim) needed="libstdc++6" ;;
  esac
  for name in $needed; do
    [[ "$names" == *" $name "* ]] || fail "$package: Depends does not name $name: $depends"
  done
  if [[ $package == kv6240-tool ]]; then
    # Any of the Chinese faces the window falls back over will do.
    [[ "$depends" == *"fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei"* ]] ||
      fail "$package: Depends does not offer the Chinese faces as alternatives: $depends"
    # Qt's own texts in the Chinese window, and no GPL-only Qt Charts.
    [[ "$(field Recommends)" == *qt6-translations-l10n* ]] ||
      fail "$package: Recommends does not name qt6-translations-l10n: $(field Recommends)"
    [[ "$names" != *libqt6charts6* ]] || fail "$package depends on Qt Charts: $depends"
  fi
  # The window's libraries and its 90 MB font stay with the window.
  if [[ $package != kv6240-tool ]]; then
    for name in $names; do
      case $name in
        fonts-*|libqt6gui6|libqt6widgets6|libqt6charts6|libqt6opengl6|libgl*|libegl*|libx*|libfontconfig*|libfreetype*)
          fail "$package depends on $name, a part of the window's: $depends" ;;
      esac
    done
    [[ "$names" != *qt6* || $package == kv6240ctl ]] || fail "$package depends on Qt: $depends"
  fi

  # Its files are its share of the install, the unit in /lib as Debian 12
  # keeps units, with the copyright and changelog every package has.
  diff -u <({ expected_files "$EXPECTED" "$package" | sed 's|^usr/lib/systemd/|lib/systemd/|'
              printf 'usr/share/doc/%s/%s\n' "$package" changelog.gz "$package" copyright; } | sort) \
          <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) ||
    fail "$package: its files differ from its lines of $EXPECTED (- expected, + packaged)"

  root=$work/root-$package
  mkdir "$root"
  dpkg-deb -x "$deb" "$root"
  program=$root/usr/bin/$package
  kind=$(file -b "$program")
  [[ "$kind" == *ELF* && "$kind" == *stripped* && "$kind" != *"not stripped"* ]] ||
    fail "$package: usr/bin/$package is not a stripped program: $kind"
  # hardening=+all: position-independent, relocations read-only after start,
  # stack protector. (Output captured first: grep -q ends a pipe early, and
  # pipefail counts the writer's broken pipe.)
  header=$(readelf -h "$program"); segments=$(readelf -lW "$program")
  dynamic=$(readelf -dW "$program"); symbols=$(readelf --dyn-syms -W "$program")
  [[ "$header" == *"DYN (Position-Independent Executable"* ]] || fail "$package: not PIE"
  [[ "$segments" == *GNU_RELRO* ]] || fail "$package: no RELRO"
  grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$package: not linked with -z now"
  [[ "$symbols" == *__stack_chk_fail* ]] || fail "$package: no stack protector"
  # What the program loads: kv6240ctl no Qt beyond Core and SerialPort.
  needed_libs=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | tr '\n' ' ')
  if [[ $package != kv6240-tool && "$needed_libs" =~ libQt6(Gui|Widgets|Charts|OpenGL)|libGL|libEGL|libX ]]; then
    fail "$package links the window's libraries: $needed_libs"
  fi
done

# The packaged programs run: the simulator answers kv6240ctl on a
# pseudo-terminal, and the tool answers --version without a display.
sim=$work/root-kv6240-sim/usr/bin/kv6240-sim
ctl=$work/root-kv6240ctl/usr/bin/kv6240ctl
tool=$work/root-kv6240-tool/usr/bin/kv6240-tool
[[ "$("$tool" --version)" == "kv6240-tool $VERSION" ]] || fail "the packaged tool's --version: $("$tool" --version 2>&1)"
coproc SIM { exec "$sim" --link "$work/COM1"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
read -r -t 30 ready _ <&"${SIM[0]}" && [[ "$ready" == ready ]] || fail "the packaged simulator did not start"
out=$("$ctl" read --port "$work/COM1" 2>&1) || fail "the packaged kv6240ctl cannot read the packaged simulator: $out"

# systemd takes the unit as installed, for an instance with its settings
# file; the host's own targets stand in for the system it would run on.
if command -v systemd-analyze >/dev/null && [[ -d /lib/systemd/system ]]; then
  root=$work/root-kv6240ctl
  mkdir -p "$root/etc/kv6240"
  echo 'KV6240CTL_OPTIONS=--port COM1 --address 1 --interval 1000' >"$root/etc/kv6240/line1.conf"
  cp -a /lib/systemd/system/*.target "$root/lib/systemd/system/"
  out=$(systemd-analyze verify --man=no --root="$root" kv6240ctl-monitor@line1.service 2>&1) ||
    fail "systemd-analyze verify: $out"
  [[ -z "$out" ]] || fail "systemd-analyze verify warns: $out"
fi

# Nothing enables or starts the unit: no maintainer script of kv6240ctl asks
# systemd to.
control=$work/control-kv6240ctl
dpkg-deb -e "$work/kv6240ctl_${VERSION}_${arch}.deb" "$control"
if grep -hE 'deb-systemd-helper +(--quiet +)?enable|deb-systemd-invoke +(start|restart)|systemctl +(enable|start)' \
     "$control"/{postinst,prerm,postrm,preinst} 2>/dev/null; then
  fail "a maintainer script of kv6240ctl enables or starts a unit"
fi
echo "packages: $(cd "$work" && ls ./*.deb | tr '\n' ' '); lintian: no errors, no warnings"
