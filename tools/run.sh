#!/usr/bin/env bash
# Installs what the project needs, builds the program and runs it.
# A build without a backend (the CMake setting BRELVIX_API_BASE_URL left empty, and no
# BRELVIX_API_BASE_URL in the environment) runs as the local demo: the demo backend and the
# stand-in core on this machine, with a profile of its own. The demo carries no traffic.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-app"

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELVIX_BUILD_TESTS=OFF \
    -DBRELVIX_BUILD_DEMO=ON
cmake --build "$build" --parallel "$(nproc)"

program="$build/src/brelvix"
configured_backend=$(sed -n 's/^BRELVIX_API_BASE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -n "$configured_backend" ] || [ -n "${BRELVIX_API_BASE_URL:-}" ]; then
    exec "$program" "$@"
fi

# The local demo.
demo_dir=$(mktemp -d)
demo_pid=""
stop_demo() {
    if [ -n "$demo_pid" ]; then
        kill "$demo_pid" 2>/dev/null || true
        wait "$demo_pid" 2>/dev/null || true
    fi
    rm -rf "$demo_dir"
}
trap stop_demo EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$build/tools/demo/brelvix-demo-backend" >"$demo_dir/env" &
demo_pid=$!
for _ in $(seq 100); do
    grep -q '^BRELVIX_VERSION_URL=' "$demo_dir/env" && break
    kill -0 "$demo_pid" 2>/dev/null || { echo "run.sh: the demo backend did not start" >&2; exit 1; }
    sleep 0.1
done
grep -q '^BRELVIX_VERSION_URL=' "$demo_dir/env" || { echo "run.sh: the demo backend did not answer" >&2; exit 1; }
BRELVIX_API_BASE_URL=$(sed -n 's/^BRELVIX_API_BASE_URL=//p' "$demo_dir/env")
BRELVIX_VERSION_URL=$(sed -n 's/^BRELVIX_VERSION_URL=//p' "$demo_dir/env")
export BRELVIX_API_BASE_URL BRELVIX_VERSION_URL

# The stand-in core (target brelvix-standin-core): it answers the control API but carries no
# traffic. A core named by the caller wins.
standin_core="$build/tools/standin-core/libbrelvix-standin-core.so"
if [ -z "${BRELVIX_CORE:-}" ] && [ -f "$standin_core" ]; then
    export BRELVIX_CORE="$standin_core"
fi

# The demo's accounts, tokens and nodes stay out of the user's own settings and data.
export XDG_CONFIG_HOME="$build/demo-profile/config"
export XDG_DATA_HOME="$build/demo-profile/data"
export XDG_CACHE_HOME="$build/demo-profile/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

echo "run.sh: local demo, no traffic is carried. Sign in as demo@brelvix.test (or 13800138000)" \
     "with the password demo1234; every verification code is 123456." >&2
status=0
"$program" "$@" || status=$?
exit "$status"
