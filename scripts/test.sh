#!/usr/bin/env bash
# test.sh - build everything and run every test, from a fresh clone.
#
#   scripts/test.sh             all stages (what CI runs)
#   scripts/test.sh --quick     the first stage only
#   scripts/test.sh --windows   the Windows stage only
#
# Installs missing Debian packages first when run as root (scripts/deps.sh;
# the Windows stage's own packages just before that stage).
# Stages, each in a build folder of its own:
#   1. build/        the include-direction check of src/ (scripts/check-layers),
#                    the application (with its test hook), tools, benchmarks
#                    and every test suite
#   2. build-package/ the Debian packages durori and durori-cli
#                    (scripts/package.sh, one build) and their checks
#                    (tests/package/package_test.py): file lists, lintian,
#                    desktop-file-validate, appstreamcli, the packaged window
#                    run from /opt by an ordinary user, and apt-get upgrades
#                    from the local repository in a throw-away root
#   3. build-asan/   the core, tools and tests with AddressSanitizer and
#                    UndefinedBehaviorSanitizer, halting on the first report
#   4. build-tsan/   the same with ThreadSanitizer; runs the threaded and the
#                    network (end-to-end) tests
#   5. build-fuzz/   the fuzz targets (clang, libFuzzer), each run briefly
#   6. build-windows/ the core, durori-cli.exe and the unit tests of every core
#                    folder cross-built with MinGW-w64 and run under Wine
#                    (scripts/windows-test.sh)
# Socket tests run inside private network namespaces (scripts/netns-run) and
# are reported as skipped where none can be made. Each stage's time is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=all
case "${1:-}" in
  --quick) mode=quick ;;
  --windows) mode=windows ;;
  "") ;;
  *) echo "test.sh: unknown option $1 (--quick or --windows)" >&2; exit 2 ;;
esac

jobs=$(nproc 2>/dev/null || echo 2)
stage_name=""
stage_start=$SECONDS
stage_done() {  # prints the time of the stage that just ended
  if [ -n "$stage_name" ]; then printf '=== stage %s took %d s\n' "$stage_name" $((SECONDS - stage_start)); fi
  stage_name=""
}
stage() {  # number, title
  stage_done
  stage_name=$1
  stage_start=$SECONDS
  printf '\n=== %s %s\n' "$1" "$2"
}
step() { printf '\n=== %s\n' "$*"; }
# The test builds are optimised lightly (-O1) with line tables only (-g1):
# that halves the compile time of -O2 -g, and every stack trace a sanitizer
# or a crash prints still names its lines. scripts/bench.sh and
# scripts/package.sh build with full optimisation. The sanitizer and fuzz
# builds also compile each target's sources as one ("unity build"), which
# halves their time again; build/ does not, so that a source that misses an
# include of its own still fails there.
check_flags="-O1 -g1 -DNDEBUG"
configure() {  # folder, cmake options...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$check_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$check_flags" "$@" >/dev/null
}
windows_stage() {
  scripts/deps.sh windows
  stage 6/6 "Windows (build-windows/): MinGW-w64 cross build, tests under Wine"
  scripts/windows-test.sh
  stage_done
}

if [ $mode = windows ]; then
  windows_stage
  echo
  echo "test.sh: the Windows stage passed"
  exit 0
fi

scripts/deps.sh test

stage 1/6 "layers (scripts/check-layers), build (build/)"
scripts/check-layers
configure build -DDURORI_TEST_HOOK=ON
ninja -C build -j "$jobs"
step "1/6 tests"
(cd build && ctest --output-on-failure -j "$jobs")
stage_done
[ $mode = quick ] && exit 0

stage 2/6 "Debian packages (build-package/ -> build/packages/) and their checks"
scripts/package.sh
python3 tests/package/package_test.py build/packages build-package

stage 3/6 "AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)"
configure build-asan -DDURORI_GUI=OFF -DDURORI_BENCH=OFF -DDURORI_SANITIZE=address \
  -DCMAKE_UNITY_BUILD=ON
ninja -C build-asan -j "$jobs"
(cd build-asan &&
 ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
 ctest --output-on-failure -j "$jobs")

stage 4/6 "ThreadSanitizer (build-tsan/): threaded and end-to-end tests"
configure build-tsan -DDURORI_GUI=OFF -DDURORI_BENCH=OFF -DDURORI_SANITIZE=thread \
  -DCMAKE_UNITY_BUILD=ON
ninja -C build-tsan -j "$jobs" net_and_thread_tests
(cd build-tsan &&
 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
 ctest --output-on-failure -j "$jobs" -L "threads|net")

stage 5/6 "fuzz targets (build-fuzz/), a few seconds each"
if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ configure build-fuzz -DDURORI_GUI=OFF -DDURORI_TESTS=OFF -DDURORI_BENCH=OFF \
    -DDURORI_TOOLS=OFF -DDURORI_FUZZ=ON -DCMAKE_UNITY_BUILD=ON
  ninja -C build-fuzz -j "$jobs"
  scripts/fuzz.sh --build build-fuzz --seconds "${DURORI_FUZZ_SECONDS:-10}"
fi
stage_done

windows_stage
echo
echo "test.sh: all stages passed"
