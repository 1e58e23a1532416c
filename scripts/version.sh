#!/usr/bin/env bash
# version.sh - the version rule of everything we ship, for shell scripts.
# One rule, written in cmake/DuroriVersion.cmake; this asks it.
#
#   scripts/version.sh [revision|version|package|windows|commit|date|rfc2822|epoch]
#                                  prints that value (default: package)
#   . scripts/version.sh           (sourced) defines durori_version_of WHAT
#
#   revision  N: `git rev-list --count HEAD`, or $DURORI_REVISION; 0 with a
#             warning without git history
#   version   the programs' own version, 1.084
#   package   1.084-N, the version of packages and file names
#   windows   1,84,N,0, a Windows version resource's FILEVERSION
#   commit, date (YYYY-MM-DD), rfc2822, epoch   the commit built and its date

durori_version_of() {  # what
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cmake -DQUERY="${1:-package}" -P "$here/cmake/DuroriVersion.cmake"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  durori_version_of "${1:-package}"
fi
