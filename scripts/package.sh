#!/usr/bin/env bash
# package.sh - build the Debian package of LDX Durori into build/packages/.
#
#   scripts/package.sh
#
# Configures and builds a release build of its own in build-package/
# (install prefix /usr, Debian's hardening flags from dpkg-buildflags, no
# tests, no tools, no test hook), then runs CPack's DEB generator on it:
# build/packages/durori_<version>_<arch>.deb holds exactly what the install
# rules install (`cmake --install` installs the same files), the programs
# stripped, with the Qt runtime packages as dependencies (dpkg-shlibdeps).
# Installs missing Debian packages first when run as root (scripts/deps.sh).
# Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh package

build=build-package
out=build/packages
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Debian's hardening flags, all of them; the debug information would be
# stripped anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DDURORI_GUI=ON -DDURORI_TESTS=OFF -DDURORI_BENCH=OFF -DDURORI_TOOLS=OFF -DDURORI_FUZZ=OFF \
  -DDURORI_SANITIZE= -DDURORI_TEST_HOOK=OFF >/dev/null
ninja -C "$build" -j "$jobs"

rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B cpack >/dev/null)
mkdir -p "$out"
rm -f "$out"/durori_*.deb
cp "$build"/cpack/*.deb "$out"/
ls "$out"/durori_*.deb
