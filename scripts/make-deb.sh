#!/usr/bin/env bash
# Builds the Debian package of Quenrix in build/package (a release build without tests or
# benchmarks) with cpack, and lists its contents. dpkg-shlibdeps computes the package's
# dependencies from the libraries the program and its modules link.
#   scripts/make-deb.sh        → build/package/quenrix_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh
scripts/setup.sh scripts/deb-packages.txt
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUENRIX_BUILD_TESTS=OFF -DQUENRIX_BUILD_BENCH=OFF > /dev/null
cmake --build build/package
(cd build/package && cpack -G DEB > cpack.log) || { cat build/package/cpack.log; exit 1; }
deb=$(ls -t build/package/quenrix_*.deb | head -n 1)
dpkg-deb -c "$deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
echo "$deb"
