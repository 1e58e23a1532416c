#!/usr/bin/env bash
# test.sh - build everything and run every test, from a fresh clone.
#
#   scripts/test.sh           all stages (what CI runs)
#   scripts/test.sh --quick   the first stage only
#
# Installs missing Debian packages first when run as root (scripts/deps.sh).
# Stages, each in a build folder of its own:
#   1. build/        the include-direction check of src/ (scripts/check-layers),
#                    the application (with its test hook), tools, benchmarks
#                    and every test suite
#   2. build-package/ the Debian package (scripts/package.sh, once) and its
#                    checks (tests/package/package_test.py): file list,
#                    lintian, desktop-file-validate, appstreamcli, and the
#                    packaged window run from /opt by an ordinary user
#   3. build-asan/   the core, tools and tests with AddressSanitizer and
#                    UndefinedBehaviorSanitizer, halting on the first report
#   4. build-tsan/   the same with ThreadSanitizer; runs the threaded and the
#                    network (end-to-end) tests
#   5. build-fuzz/   the fuzz targets (clang, libFuzzer), each run briefly
# Socket tests run inside private network namespaces (scripts/netns-run) and
# are reported as skipped where none can be made.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
step() { printf '\n=== %s\n' "$*"; }
configure() {  # folder, cmake options...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

step "1/5 layers (scripts/check-layers), build (build/)"
scripts/check-layers
configure build -DDURORI_TEST_HOOK=ON
ninja -C build -j "$jobs"
step "1/5 tests"
(cd build && ctest --output-on-failure -j "$jobs")
[ $quick = 1 ] && exit 0

step "2/5 Debian package (build-package/ -> build/packages/) and its checks"
scripts/package.sh
python3 tests/package/package_test.py build/packages/durori_*.deb build-package

step "3/5 AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)"
configure build-asan -DDURORI_GUI=OFF -DDURORI_BENCH=OFF -DDURORI_SANITIZE=address
ninja -C build-asan -j "$jobs"
(cd build-asan &&
 ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
 ctest --output-on-failure -j "$jobs")

step "4/5 ThreadSanitizer (build-tsan/): threaded and end-to-end tests"
configure build-tsan -DDURORI_GUI=OFF -DDURORI_BENCH=OFF -DDURORI_SANITIZE=thread
ninja -C build-tsan -j "$jobs"
(cd build-tsan &&
 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
 ctest --output-on-failure -j "$jobs" -L "threads|net")

step "5/5 fuzz targets (build-fuzz/), a few seconds each"
if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ configure build-fuzz -DDURORI_GUI=OFF -DDURORI_TESTS=OFF -DDURORI_BENCH=OFF \
    -DDURORI_TOOLS=OFF -DDURORI_FUZZ=ON
  ninja -C build-fuzz -j "$jobs"
  scripts/fuzz.sh --build build-fuzz --seconds "${DURORI_FUZZ_SECONDS:-10}"
fi
echo
echo "test.sh: all stages passed"
