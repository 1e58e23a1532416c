#!/usr/bin/env bash
# package.sh - build the Debian packages of LDX Durori into build/packages/,
# or with --windows its Windows release.
#
#   scripts/package.sh [--apt-repo DIR]
#   scripts/package.sh --windows
#
# Configures and builds a release build of its own in build-package/
# (install prefix /usr, Debian's hardening flags from dpkg-buildflags, line
# tables for the debug-symbol packages, no tests, no tools, no test hook),
# then runs CPack's DEB generator on it; one build makes every package:
#
#   durori-cli_1.084-N_<arch>.deb         the command-line program, no Qt
#   durori_1.084-N_<arch>.deb             the window; depends on durori-cli (= 1.084-N)
#   durori-cli-dbgsym_..., durori-dbgsym_1.084-N_<arch>.ddeb
#                                         their debug information
#
# N is the build revision (scripts/version.sh: git's commit count, or
# $DURORI_REVISION). Each package holds exactly what the install rules of its
# component install (`cmake --install` installs the same files), the programs
# stripped, with the libraries' packages as dependencies (dpkg-shlibdeps).
#
# --apt-repo DIR  also puts the packages into the flat APT repository DIR
#                 (scripts/apt-repo.sh: Packages and Release from
#                 apt-ftparchive; README "Installing" tells how a site
#                 serves and signs it).
#
# --windows       instead cross-builds durori.exe and durori-cli.exe (release,
#                 MinGW-w64, in build-windows-package/) and writes
#                 build/packages/durori-1.084-N-setup.exe (the NSIS installer)
#                 and durori-1.084-N-windows-x64.zip (portable) with
#                 scripts/windows-package.sh.
#
# Installs missing Debian packages first when run as root (scripts/deps.sh).
# Prints the packages' paths last.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

repo=""
windows=0
while [ $# -gt 0 ]; do
  case "$1" in
    --apt-repo) [ $# -ge 2 ] || { echo "package.sh: --apt-repo needs a folder" >&2; exit 2; }
                repo=$2; shift 2 ;;
    --windows) windows=1; shift ;;
    -h|--help) sed -n '2,35p' "$0"; exit 0 ;;
    *) echo "package.sh: unknown option $1 (--apt-repo DIR, --windows)" >&2; exit 2 ;;
  esac
done
# The repository folder as the caller named it, before anything changes folder.
case "$repo" in
  ""|/*) ;;
  *) repo="$OLDPWD/$repo" ;;
esac

if [ $windows = 1 ]; then
  scripts/deps.sh windows
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  # One source per target (unity build): a fraction of the compile time.
  # The revision comes from the version rule (git, or $DURORI_REVISION), never
  # from a value an earlier configure left in the cache.
  cmake -S "$root" -B build-windows-package -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
    -UDURORI_REVISION -DCMAKE_UNITY_BUILD=ON -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DDURORI_GUI=OFF -DDURORI_TESTS=OFF \
    -DDURORI_BENCH=OFF -DDURORI_TOOLS=OFF -DDURORI_FUZZ=OFF -DDURORI_TEST_HOOK=OFF >/dev/null
  ninja -C build-windows-package -j "$(nproc 2>/dev/null || echo 2)" durori_win32 durori-cli
  exec scripts/windows-package.sh build-windows-package "$root/build/packages"
fi

scripts/deps.sh package

build=build-package
out=$root/build/packages
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Debian's hardening flags, all of them. Line tables (-g1) instead of the
# full debug information: a crash report's addresses still turn into
# functions, files and lines through the -dbgsym packages, at a fraction of
# the compile time of -g.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CXXFLAGS_MAINT_STRIP=-g
export DEB_CXXFLAGS_MAINT_APPEND=-g1
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Time stamps inside the packages: the commit's date.
SOURCE_DATE_EPOCH=$(scripts/version.sh epoch 2>/dev/null)
export SOURCE_DATE_EPOCH

cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DDURORI_GUI=ON -DDURORI_TESTS=OFF -DDURORI_BENCH=OFF -DDURORI_TOOLS=OFF -DDURORI_FUZZ=OFF \
  -DDURORI_SANITIZE= -DDURORI_TEST_HOOK=OFF >/dev/null
ninja -C "$build" -j "$jobs"

rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B cpack >/dev/null)

# CPack's debug-symbol packages, finished as Debian makes them: their
# md5sums name the files by their place in the package (CPack writes its
# own staging paths there), the debug files are 0644, and the
# documentation folder points to the main package's (copyright, changelog).
finish_dbgsym() {  # file.ddeb
  local ddeb=$1 tree name main
  tree=$(mktemp -d)
  dpkg-deb -R "$ddeb" "$tree/p"
  name=$(dpkg-deb -f "$ddeb" Package)
  main=${name%-dbgsym}
  find "$tree/p/usr/lib/debug" -type f -exec chmod 0644 {} +
  mkdir -p "$tree/p/usr/share/doc"
  ln -s "$main" "$tree/p/usr/share/doc/$name"
  (cd "$tree/p" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum > DEBIAN/md5sums)
  dpkg-deb --root-owner-group -b "$tree/p" "$ddeb" >/dev/null
  rm -rf "$tree"
}
for ddeb in "$build"/cpack/*.ddeb; do
  finish_dbgsym "$ddeb"
done
mkdir -p "$out"
rm -f "$out"/durori_*.deb "$out"/durori-cli_*.deb "$out"/durori-*dbgsym_*.ddeb
cp "$build"/cpack/*.deb "$build"/cpack/*.ddeb "$out"/
packages=("$out"/durori-cli_*.deb "$out"/durori_*.deb "$out"/*.ddeb)
if [ -n "$repo" ]; then
  scripts/apt-repo.sh "$repo" "${packages[@]}"
fi
ls "${packages[@]}"
