#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a desktop reads of the installed tool is valid and fits together: one
# application id names the desktop entry, the AppStream component and the
# icon; the entry and its actions start an installed program and are named
# in English and Chinese as the window is; the icons have
# the sizes their folders say; the metadata carries the licence, the
# developer and the project's version, and no made-up address.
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
desktop=$share/applications/$APP_ID.desktop
metainfo=$share/metainfo/$APP_ID.metainfo.xml
[[ -f "$desktop" ]] || fail "no desktop entry ${desktop#"$root"/} installed"
[[ -f "$metainfo" ]] || fail "no AppStream metadata ${metainfo#"$root"/} installed"
others=$(find "$share/applications" "$share/metainfo" -type f ! -name "$APP_ID.*" -printf '%P\n')
[[ -z "$others" ]] || fail "desktop files named otherwise than $APP_ID: $others"

out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[[ -z "$out" ]] || fail "desktop-file-validate warns: $out"
# validate-tree also checks that the launchable desktop entry is there.
out=$(appstreamcli validate-tree --no-net --no-color "$root" 2>&1) || fail "appstreamcli validate-tree: $out"

# The value of KEY in GROUP of the desktop entry.
value() {
  sed -n '/^\['"$1"'\]/,/^\[/{s/^'"$2"'=//p}' "$desktop"
}
# Each Exec line, of the entry and of its actions, starts an installed program.
while IFS= read -r exec_line; do
  program=${exec_line%% *}
  [[ -x "$root/usr/bin/$program" ]] || fail "Exec=$exec_line starts usr/bin/$program, which is not installed"
done < <(sed -n 's/^Exec=//p' "$desktop")
# The English of a source text, as the tool's translation has it.
ts=$(dirname "$0")/../../translations/kv6240-tool_en.ts
english() {
  awk -v source="<source>$1</source>" '
    index($0, source) { found = 1; next }
    found && /<translation/ { sub(/.*<translation[^>]*>/, ""); sub(/<\/translation>.*/, ""); print; exit }
  ' "$ts"
}
# The line monitor is an action of the entry, under the names the tool gives
# it in English (the default) and Chinese.
monitor=$(printf '\xe6\x8a\xa5\xe6\x96\x87\xe7\x9b\x91\xe8\xa7\x86\xe4\xb8\x8e\xe8\xb6\x8b\xe5\x8a\xbf')
monitor_en=$(english "$monitor")
[[ -n "$monitor_en" ]] || fail "no English for $monitor in ${ts##*/}"
[[ "$(value 'Desktop Action monitor' Name)" == "$monitor_en" ]] ||
  fail "the action is named '$(value 'Desktop Action monitor' Name)', not '$monitor_en'"
[[ "$(value 'Desktop Action monitor' 'Name\[zh_CN\]')" == "$monitor" ]] || fail "no action named $monitor in zh_CN"
[[ "$(value 'Desktop Action monitor' Exec)" == "kv6240-tool --monitor" ]] ||
  fail "the action $monitor runs '$(value 'Desktop Action monitor' Exec)', not 'kv6240-tool --monitor'"

# The names are the window's title in each language, English the default.
title=$(printf 'KV6240\xe7\xb3\xbb\xe5\x88\x97Velmar\xe7\x83\x9f\xe9\x9b\xbe\xe4\xbc\xa0\xe6\x84\x9f\xe5\x99\xa8\xe5\xb7\xa5\xe5\x85\xb7\xe8\xbd\xaf\xe4\xbb\xb6')
title_en=$(english "$title")
[[ -n "$title_en" ]] || fail "no English for $title in ${ts##*/}"
[[ "$(value 'Desktop Entry' Name)" == "$title_en" ]] ||
  fail "Name=$(value 'Desktop Entry' Name) is not the window's English title '$title_en'"
[[ "$(value 'Desktop Entry' 'Name\[zh_CN\]')" == "$title" ]] ||
  fail "Name[zh_CN]=$(value 'Desktop Entry' 'Name\[zh_CN\]') is not the window's title"
for key in Comment GenericName; do
  [[ -n "$(value 'Desktop Entry' "$key")" && -n "$(value 'Desktop Entry' "$key\\[zh_CN\\]")" ]] ||
    fail "$key is not given in English and in zh_CN"
done

# One id: the icon's name and the component's id and launchable are APP_ID.
icon=$(value 'Desktop Entry' Icon)
[[ "$icon" == "$APP_ID" ]] || fail "Icon=$icon, the application id is $APP_ID"
# The text of the first element TAG of the metadata.
element() {
  sed -n 's/.*<'"$1"'\( [^>]*\)\?>\([^<]*\)<\/'"$1"'>.*/\2/p' "$metainfo" | head -n 1
}
[[ "$(element id)" == "$APP_ID" ]] || fail "the AppStream id is $(element id), not $APP_ID"
# The component's name: English by default, Chinese for zh_CN; and the
# languages the window speaks.
[[ "$(sed -n 's/^  <name>\(.*\)<\/name>$/\1/p' "$metainfo")" == "$title_en" ]] ||
  fail "the component's name is not the English title '$title_en'"
[[ "$(sed -n 's/^  <name xml:lang="zh_CN">\(.*\)<\/name>$/\1/p' "$metainfo")" == "$title" ]] ||
  fail "the component has no zh_CN name '$title'"
languages=$(sed -n '/<languages>/,/<\/languages>/{s/.*<lang[^>]*>\(.*\)<\/lang>.*/\1/p}' "$metainfo" | sort | tr '\n' ' ')
[[ "$languages" == "en zh_CN " ]] || fail "the metadata's languages are '$languages', not en and zh_CN"
[[ "$(element launchable)" == "$APP_ID.desktop" ]] || fail "the metadata launches $(element launchable), not $APP_ID.desktop"
[[ "$(element icon)" == "$APP_ID" ]] || fail "the metadata's icon is $(element icon), not $APP_ID"

icons=()
while IFS= read -r file; do icons+=("$file"); done < <(find "$share/icons" -type f | sort)
((${#icons[@]} > 0)) || fail "no icon in the hicolor theme"
for file in "${icons[@]}"; do
  name=${file##*/}
  [[ "${name%.*}" == "$APP_ID" ]] || fail "${file#"$root"/} is not named $APP_ID"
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

# The metadata goes with the window's package: it provides that program only.
provided=$(sed -n 's/.*<binary>\(.*\)<\/binary>.*/\1/p' "$metainfo" | tr '\n' ' ')
[[ "$provided" == "kv6240-tool " ]] || fail "the metadata provides '$provided', not the tool alone"
[[ "$(element project_license)" == MIT ]] || fail "project_license is '$(element project_license)', not MIT"
[[ "$(element developer_name)" == "the kv6240-tool authors" ]] ||
  fail "developer_name is '$(element developer_name)'"
grep -q '<name>the kv6240-tool authors</name>' "$metainfo" || fail "no <developer> with the authors' name"
# A screenshot, where one is named, is a picture on the web.
screenshot=$(sed -n '/<screenshot /,/<\/screenshot>/{s/.*<image[^>]*>\(.*\)<\/image>.*/\1/p}' "$metainfo")
[[ -z "$screenshot" || "$screenshot" == https://*.png ]] ||
  fail "the screenshot is '${screenshot}', not a web address of a PNG"
# Reserved and example hosts are placeholders a packager would have to find.
placeholder=$(grep -rnoE '[a-z0-9.-]+\.(invalid|example|test|localhost)\b|example\.(com|org|net)' \
  "$share/applications" "$share/metainfo" || true)
[[ -z "$placeholder" ]] || fail "a placeholder address: $placeholder"
# The newest release comes first.
latest=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n 1 | sed 's/.*version="//; s/"$//')
[[ "$latest" == "$VERSION" ]] ||
  fail "the metadata's newest release is ${latest:-missing}, the project is $VERSION: add a <release>"
echo "desktop entry, ${#icons[@]} icons and metadata are valid and named $APP_ID"
