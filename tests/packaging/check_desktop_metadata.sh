#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a desktop reads of the installed tool is valid and fits together: the
# desktop entry starts an installed program and names an installed icon, the
# icons have the sizes their folders say, and the AppStream metadata points
# at the desktop entry, names a screenshot and carries the project's version.
#
#   check_desktop_metadata.sh BUILD_DIR "PROGRAMS" APP_ID VERSION
BUILD_DIR=$1 PROGRAMS=$2 APP_ID=$3 VERSION=$4
source "$(dirname "$0")/common.sh"
need desktop-file-validate
need appstreamcli
need file

root=$(install_into_temp_root)
trap 'rm -rf "$root"' EXIT
share=$root/usr/share
desktop=$share/applications/kv6240-tool.desktop
metainfo=$share/metainfo/$APP_ID.metainfo.xml
[[ -f "$desktop" ]] || fail "no desktop entry installed"
[[ -f "$metainfo" ]] || fail "no AppStream metadata installed"

out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[[ -z "$out" ]] || fail "desktop-file-validate warns: $out"
# validate-tree also checks that the launchable desktop entry is there.
out=$(appstreamcli validate-tree --no-net --no-color "$root" 2>&1) || fail "appstreamcli validate-tree: $out"

# The value of KEY in the [Desktop Entry] group.
entry() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$desktop"
}
exec_line=$(entry Exec)
program=${exec_line%% *}
[[ -x "$root/usr/bin/$program" ]] || fail "Exec=$exec_line starts usr/bin/$program, which is not installed"
icon=$(entry Icon)
[[ "$icon" != */* ]] || fail "Icon=$icon is a path; the icon theme finds icons by name"

title=$(printf 'KV6240\xe7\xb3\xbb\xe5\x88\x97Velmar\xe7\x83\x9f\xe9\x9b\xbe\xe4\xbc\xa0\xe6\x84\x9f\xe5\x99\xa8\xe5\xb7\xa5\xe5\x85\xb7\xe8\xbd\xaf\xe4\xbb\xb6')
[[ "$(entry Name)" == "$title" ]] || fail "Name=$(entry Name) is not the window's title"

icons=()
while IFS= read -r file; do icons+=("$file"); done < <(find "$share/icons/hicolor" -name "$icon.*" | sort)
((${#icons[@]} > 0)) || fail "no icon $icon in the hicolor theme"
for file in "${icons[@]}"; do
  folder=${file#"$share/icons/hicolor/"}
  folder=${folder%%/*}
  kind=$(file -b "$file")
  case "$folder" in
    scalable)
      [[ "$file" == *.svg && "$kind" == SVG* ]] || fail "${file#"$root"/}: $kind" ;;
    *)
      [[ "$file" == *.png && "$kind" == "PNG image data, ${folder/x/ x }, "* ]] || fail "${file#"$root"/}: $kind"
      [[ "$kind" == *RGBA* ]] || fail "${file#"$root"/} has no alpha channel: $kind" ;;
  esac
done
[[ -f "$share/icons/hicolor/48x48/apps/$icon.png" ]] || fail "no 48x48 icon, the size menus use most"

for program in $PROGRAMS; do
  grep -q "<binary>$program</binary>" "$metainfo" || fail "the metadata does not provide $program"
done
# Software centres show the default screenshot; it must be a web address.
screenshot=$(sed -n '/<screenshot type="default">/,/<\/screenshot>/{s/.*<image[^>]*>\(.*\)<\/image>.*/\1/p}' "$metainfo")
[[ "$screenshot" == https://*.png ]] || fail "the default screenshot is '${screenshot}', not a web address of a PNG"
# The newest release comes first.
latest=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n 1 | sed 's/.*version="//; s/"$//')
[[ "$latest" == "$VERSION" ]] ||
  fail "the metadata's newest release is ${latest:-missing}, the project is $VERSION: add a <release>"
echo "desktop entry, ${#icons[@]} icons and metadata are valid"
