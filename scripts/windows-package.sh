#!/usr/bin/env bash
# windows-package.sh - make the Windows release files from built programs:
# the installer and the portable zip.
#
#   scripts/windows-package.sh BUILD_DIR OUT_DIR [VERSION]
#
# BUILD_DIR holds durori.exe and durori-cli.exe (a cross build with
# cmake/mingw-w64-x86_64.cmake); VERSION is 1.084-N (default: the version
# rule, scripts/version.sh package). Writes
#
#   OUT_DIR/durori-VERSION-setup.exe        the NSIS installer (packaging/windows/durori.nsi)
#   OUT_DIR/durori-VERSION-windows-x64.zip  durori-VERSION-windows-x64/ with both programs,
#                                           README.txt and LICENSES.txt (portable)
#
# LICENSES.txt: the project's copyright, then the notices of what the
# programs contain: CLI11 and nlohmann-json (compiled in from their headers),
# the GCC runtime (libstdc++, libgcc, under the GCC Runtime Library
# Exception) and MinGW-w64's runtime with winpthreads (linked statically),
# each as its Debian package gives it. Text files get Windows line ends.
# scripts/package.sh --windows builds the programs and calls this; the
# Windows stage calls it on its test build (tests/windows/install_test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,21p' "$0" >&2; exit 2; }
build=$1
out=$2
version=${3:-$("$root/scripts/version.sh" package)}
[[ "$version" =~ ^([0-9]+)\.([0-9]+)-([0-9]+)$ ]] || { echo "windows-package.sh: version '$version' is not 1.084-N" >&2; exit 2; }
fileversion="${BASH_REMATCH[1]}.$((10#${BASH_REMATCH[2]})).${BASH_REMATCH[3]}.0"
for program in durori.exe durori-cli.exe; do
  [ -f "$build/$program" ] || { echo "windows-package.sh: no $build/$program" >&2; exit 1; }
done

name=durori-$version-windows-x64
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/$name
mkdir -p "$stage"
cp "$build/durori.exe" "$build/durori-cli.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/durori.exe" "$stage/durori-cli.exe" 2>/dev/null || true

crlf() { sed 's/\r$//; s/$/\r/'; }
crlf < "$root/README.md" > "$stage/README.txt"
notice() {  # title file
  printf '\n\n==============================================================================\n%s\n==============================================================================\n\n' "$1"
  cat "$2"
}
{
  printf 'LDX Durori %s: the licences of the programs durori.exe and durori-cli.exe\n' "$version"
  notice "LDX Durori" "$root/packaging/copyright"
  notice "CLI11 (the command-line parser of durori-cli.exe, compiled in from its headers)" \
    /usr/share/doc/libcli11-dev/copyright
  notice "JSON for Modern C++, nlohmann-json (durori-cli.exe's JSON output, compiled in from its headers)" \
    /usr/share/doc/nlohmann-json3-dev/copyright
  notice "The GCC runtime: libstdc++ and libgcc, linked statically (GCC Runtime Library Exception)" \
    /usr/share/doc/gcc-mingw-w64-base/copyright
  notice "MinGW-w64's runtime and winpthreads, linked statically" \
    /usr/share/doc/mingw-w64-common/copyright
} | crlf > "$stage/LICENSES.txt"

rm -f "$out/$name.zip" "$out/durori-$version-setup.exe"
# The files' times in the zip: the commit's date (SOURCE_DATE_EPOCH), not the
# packing time.
epoch=${SOURCE_DATE_EPOCH:-$("$root/scripts/version.sh" epoch 2>/dev/null || date +%s)}
find "$stage" -exec touch -h -d "@$epoch" {} +
(cd "$work" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -D "$out/$name.zip" -@)

cp "$root/src/win32/durori.ico" "$stage/durori.ico"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILEVERSION="$fileversion" -DSTAGE="$stage" \
  -DOUTFILE="$out/durori-$version-setup.exe" "$root/packaging/windows/durori.nsi" >&2
echo "$out/durori-$version-setup.exe"
echo "$out/$name.zip"
