#!/usr/bin/env bash
# apt-repo.sh - put Debian packages into a flat APT repository that a site
# serves over HTTP or copies to a share, and index it.
#
#   scripts/apt-repo.sh DIR PACKAGE.deb|PACKAGE.ddeb...
#
# Copies the packages into DIR (made when missing; packages already there
# stay, so the repository keeps the versions it held and a machine can go
# back to one with `apt-get install durori=VERSION durori-cli=VERSION`), then
# writes DIR/Packages, Packages.gz and Release with apt-ftparchive (package
# apt-utils) over every package in DIR. The debug-symbol packages (.ddeb)
# are indexed beside the others. A machine reads it with the line
#   deb [trusted=yes] file:/path/to/DIR ./        (or http://server/path ./)
# in /etc/apt/sources.list.d/durori.list; a site that signs Release with its
# own key (InRelease, Release.gpg; see README) uses [signed-by=KEYRING].
# Signatures from an earlier run are removed, as they no longer match.
set -euo pipefail

[ $# -ge 2 ] || { sed -n '2,17p' "$0" >&2; exit 2; }
dir=$1; shift
command -v apt-ftparchive >/dev/null 2>&1 || {
  echo "apt-repo.sh: apt-ftparchive is missing (package apt-utils; scripts/deps.sh package installs it)" >&2
  exit 1
}
mkdir -p "$dir"
for package in "$@"; do
  case "$package" in
    *.deb|*.ddeb) cp -f "$package" "$dir"/ ;;
    *) echo "apt-repo.sh: $package is not a Debian package (.deb, .ddeb)" >&2; exit 2 ;;
  esac
done

cd "$dir"
rm -f Packages Packages.gz Release InRelease Release.gpg
apt-ftparchive packages . > Packages
gzip -9nc Packages > Packages.gz
release=$(mktemp)
trap 'rm -f "$release"' EXIT
apt-ftparchive \
  -o APT::FTPArchive::Release::Origin="LDX Durori" \
  -o APT::FTPArchive::Release::Label="LDX Durori" \
  -o APT::FTPArchive::Release::Description="LDX Durori packages of this site" \
  release . > "$release"
cp "$release" Release
chmod 0644 Packages Packages.gz Release
echo "apt-repo.sh: $(grep -c '^Package:' Packages) packages in $(pwd)" >&2
