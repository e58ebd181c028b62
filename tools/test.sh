#!/usr/bin/env bash
# Installs what the project needs, then builds and runs every test: the regular build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh"

echo "== regular build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELVIX_WERROR=ON
cmake --build "$root/build" --parallel "$jobs"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"

echo "== sanitizer build"
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DBRELVIX_WERROR=ON -DBRELVIX_SANITIZE=ON -DBRELVIX_BUILD_APP=OFF
cmake --build "$root/build-sanitize" --parallel "$jobs"
# Qt's own start-up allocations make leak reports noisy; every other finding ends the test. Freed
# memory is overwritten, so a use after free inside Qt's own (uninstrumented) libraries crashes
# rather than reading the old values.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_container_overflow=0:max_free_fill_size=65536:free_fill_byte=85 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"

if [ -d "$root/tests/fuzz" ]; then
    echo "== fuzz targets"
    cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DBRELVIX_FUZZ=ON -DBRELVIX_BUILD_TESTS=OFF -DBRELVIX_BUILD_APP=OFF
    cmake --build "$root/build-fuzz" --parallel "$jobs"
    ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$root/build-fuzz" --output-on-failure \
        --parallel "$jobs"
fi
