#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh              the tests, in build/
#   ./test.sh --sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh

build=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
    build=build-asan
    options=(-DCMAKE_BUILD_TYPE=Debug -DGLYPHMILL_SANITIZE=ON)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

ensure_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" "${CHECK_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" "${RUNTIME_PACKAGES[@]}" libgtest-dev strace
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
