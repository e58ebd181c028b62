#!/usr/bin/env bash
# Regenerates flags/: one 96 x 72 PNG per country the node picker knows, rasterised from the 4:3
# SVG flags of the npm package flag-icons (MIT), plus flags/LICENSE. Run by hand and commit the
# result; the build only reads the PNG files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

flag_icons_version=7.6.0
width=96
height=72
# The countries of the cluster name table; "uk" is added below as a copy of "gb".
codes=(
    us ca mx br ar cl
    gb de fr it es pt nl be ch at se no dk fi is ie pl cz hu gr ro ua ru
    tr il ae sa za eg
    jp kr kp cn hk mo tw sg my th vn id ph kh la mm in pk bd
    au nz
)

"$root/tools/install-deps.sh" --assets

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
npm install --silent --no-save --no-package-lock --no-audit --no-fund --prefix "$scratch" \
    "flag-icons@$flag_icons_version"
package="$scratch/node_modules/flag-icons"

out="$root/flags"
rm -rf "$out"
mkdir -p "$out"
for code in "${codes[@]}"; do
    rsvg-convert --width "$width" --height "$height" --format png \
        --output "$out/$code.png" "$package/flags/4x3/$code.svg"
done
cp "$out/gb.png" "$out/uk.png"
cp "$package/LICENSE" "$out/LICENSE"

echo "flags: $(find "$out" -name '*.png' | wc -l) files from flag-icons $flag_icons_version in $out"
