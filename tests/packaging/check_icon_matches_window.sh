#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The scalable icon is a second drawing of the window's icon, for sizes above
# 48 pixels: rendered at 48 pixels it must still look like the window's own.
# Skipped (77) where no SVG renderer is installed.
#
#   check_icon_matches_window.sh SVG RENDER_ICONS
SVG=$1 RENDER_ICONS=$2
BUILD_DIR= PROGRAMS=
source "$(dirname "$0")/common.sh"

if ! command -v rsvg-convert >/dev/null; then
  echo "SKIP: rsvg-convert (librsvg2-bin) is not installed"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kv6240-icon.XXXXXX")
trap 'rm -rf "$work"' EXIT

rsvg-convert -w 48 -h 48 -f png -o "$work/scalable-48.png" "$SVG" || fail "rsvg-convert cannot render $SVG"
QT_QPA_PLATFORM=offscreen "$RENDER_ICONS" --compare "$work/scalable-48.png" ||
  fail "the scalable icon no longer matches the window's icon: redraw $SVG from the window's drawing"
