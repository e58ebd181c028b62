#!/usr/bin/env bash
# Renders interface scenes to PNG files: tools/screenshot.sh [--size WxH] <scene>... | all
# Each scene of tools/screenshot/scenes/<scene>.qml in dark and light, English, Simplified and
# Traditional Chinese, to build/screenshots/<scene>-<dark|light>-<en|zh|zh-Hant>.png (BRELVIX_BUILD_DIR names another build).
# --size WxH renders every scene in a window of that size (e.g. 360x560) instead of its own, to
# <scene>-<theme>-<language>-WxH.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRELVIX_BUILD_DIR:-$root/build}
scenes=$root/tools/screenshot/scenes

size=()
if [ "${1:-}" = --size ]; then
    [ $# -ge 2 ] || { echo "screenshot: --size needs WxH" >&2; exit 2; }
    size=(--size "$2")
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: tools/screenshot.sh [--size WxH] <scene>... | all" >&2
    echo "scenes: $(cd "$scenes" && ls ./*.qml | sed 's|^\./||; s|\.qml$||' | tr '\n' ' ')" >&2
    exit 2
fi
if [ "$1" = all ]; then
    set -- $(cd "$scenes" && ls ./*.qml | sed 's|^\./||; s|\.qml$||')
fi
for scene in "$@"; do
    [ -f "$scenes/$scene.qml" ] || { echo "screenshot: no scene $scenes/$scene.qml" >&2; exit 2; }
done

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target brelvix-screenshot brelvix-xvfb-run >/dev/null

# A display of its own, whatever else runs beside it (see tests/support/xvfbRun.cpp).
QT_QPA_PLATFORM=xcb "$build/tests/support/brelvix-xvfb-run" "$build/tools/screenshot/brelvix-screenshot" \
    --scenes "$scenes" --output "$build/screenshots" "${size[@]}" "$@"
