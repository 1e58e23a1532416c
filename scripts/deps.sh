#!/usr/bin/env bash
# deps.sh - make sure the Debian packages that build, test and run the tool
# are installed. As root it installs what is missing with apt-get; otherwise
# it names the missing packages and the command that installs them.
#
#   scripts/deps.sh [build|test|run|package|windows]
#
# windows: what the Windows stage adds (scripts/windows-test.sh): the 64-bit
# MinGW-w64 C++ compiler with POSIX threads, Wine to run its programs,
# GoogleTest's sources (package googletest) to build for the target, and for
# the Windows window's tests a virtual X display (xvfb, xauth), xdotool to
# click and type into it and ImageMagick to photograph it; the Windows release
# (scripts/package.sh --windows, the install test): NSIS's makensis and zip.
set -euo pipefail

need=(build-essential cmake ninja-build pkg-config
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      nlohmann-json3-dev libcli11-dev
      qt6-base-dev libgl-dev
      python3 iproute2 util-linux)
# The Debian packages: CPack's DEB generator with dpkg-shlibdeps (dpkg-dev,
# file), the flat APT repository (apt-ftparchive: apt-utils), and the checks
# of the packages (lintian, desktop-file-validate, appstreamcli, man with
# groff for the manual pages, apt-get for the upgrades).
package=(dpkg-dev file apt-utils lintian desktop-file-utils appstream man-db groff mandoc apt)
case "${1:-test}" in
  test) need+=(clang libclang-rt-14-dev xvfb xauth fonts-liberation "${package[@]}") ;;
  run)  need+=(xvfb xauth fonts-liberation) ;;
  package) need+=("${package[@]}") ;;
  windows) need+=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth xdotool imagemagick nsis zip) ;;
esac

missing=()
for p in "${need[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == *"install ok installed"* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != "0" ]; then
  echo "deps.sh: missing Debian packages: ${missing[*]}" >&2
  echo "deps.sh: install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; then
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
