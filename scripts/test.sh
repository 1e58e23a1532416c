#!/usr/bin/env bash
# test.sh - build everything and run every test, from a fresh clone.
#
#   scripts/test.sh
#
# Installs missing Debian packages first when run as root (scripts/deps.sh),
# then configures and builds the project in build/ and runs the whole test
# suite through CTest. Socket tests run inside private network namespaces
# (scripts/netns-run) and are reported as skipped where none can be made.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
step() { printf '\n=== %s\n' "$*"; }

step "build (build/)"
cmake -S "$root" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs"

step "tests"
(cd build && ctest --output-on-failure -j "$jobs")
