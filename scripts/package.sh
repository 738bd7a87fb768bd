#!/usr/bin/env bash
# Builds the Debian package from a clean build in build-package/, with Debian's own compiler and
# linker flags (hardening included), and checks it with lintian, which fails the script on any
# error. The package is build-package/glyphmill_<version>-1_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=None -DGLYPHMILL_BUILD_TESTS=OFF -DGLYPHMILL_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-package -j "$(nproc)"
rm -f build-package/glyphmill_*.deb
(cd build-package && cpack -G DEB)
lintian --fail-on error --display-info build-package/glyphmill_*.deb
