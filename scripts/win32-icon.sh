#!/usr/bin/env bash
# win32-icon.sh - draws src/win32/durori.ico, the Windows program's icon,
# from the same picture as the Qt window's icon (src/gui/program_icon.cpp):
# durori-icon-export of a Linux build draws PNGs at every size Windows asks
# for at 100 % to 200 % scaling (16, 20, 24, 32, 40, 48, 64, 128, 256), and
# ImageMagick packs them into one .ico (the 256-pixel image as PNG, the
# others as bitmaps). Run it after the picture changed and commit the file.
#
#   scripts/win32-icon.sh [BUILD_DIR]     (default: build; needs its durori-icon-export)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export_tool="$build/src/gui/durori-icon-export"
[ -x "$export_tool" ] || { echo "win32-icon.sh: no $export_tool (build the target durori-icon-export)" >&2; exit 1; }
command -v convert >/dev/null || { echo "win32-icon.sh: ImageMagick's convert is missing" >&2; exit 1; }
sizes=(16 20 24 32 40 48 64 128 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$export_tool" "$work" durori "${sizes[@]}"
images=()
for size in "${sizes[@]}"; do images+=("$work/hicolor/${size}x${size}/apps/durori.png"); done
# No time stamps or other text chunks: the same picture gives the same file.
convert "${images[@]}" -strip -define png:exclude-chunks=date,time src/win32/durori.ico
identify src/win32/durori.ico
