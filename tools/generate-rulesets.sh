#!/usr/bin/env bash
# Builds the rule-set compiler and regenerates the committed sing-box rule sets under rules/ from
# the source lists in rules/sources/. The program's build takes rules/*.srs as they are; run this
# after editing a source list, then commit the lists and the .srs files together.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-tools"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELVIX_BUILD_APP=OFF \
    -DBRELVIX_BUILD_TESTS=OFF -DBRELVIX_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target srs-compile

compile() {
    "$build/tools/srs/srs-compile" "$root/rules/sources/$1" "$root/rules/$2"
    echo "rules/$2: $(stat -c %s "$root/rules/$2") bytes"
}
compile geolocation-cn.txt geosite-geolocation-cn.srs
compile 'geolocation-!cn.txt' 'geosite-geolocation-!cn.srs'
compile geoip-cn.txt geoip-cn.srs
