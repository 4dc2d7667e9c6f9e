#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages libcamellia1, libcamellia-dev and camellia-tool
# into a build directory (default: build-deb) as a Debian package build
# would: installed under /usr with the multiarch library directory, compiled
# with the flags of dpkg-buildflags (hardening included), stripped.
# Needs cmake, g++, dpkg-dev, file and gzip.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

# Every hardening feature, bindnow included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" \
      -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
      -DCAMELLIA_DEBIAN_DOCS=ON -DCAMELLIA_BUILD_TOOL=ON \
      -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB)
