#!/usr/bin/env bash
# Installs what the project needs, builds the program and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build-app" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELVIX_BUILD_TESTS=OFF
cmake --build "$root/build-app" --parallel "$(nproc)"
exec "$root/build-app/src/brelvix" "$@"
