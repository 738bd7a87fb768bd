#!/usr/bin/env bash
# Installs what is missing, builds, and starts Glyphmill.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh

ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build-app -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPHMILL_BUILD_TESTS=OFF -DGLYPHMILL_BUILD_BENCH=OFF >/dev/null
cmake --build build-app -j "$(nproc)" --target glyphmill
exec build-app/glyphmill "$@"
