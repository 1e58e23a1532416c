#!/usr/bin/env bash
# bench.sh - build and run the benchmarks; each prints its figures next to a
# baseline measured in the same run (ratios, not fixed times: the machines
# are shared and noisy).
#
#   scripts/bench.sh              the benchmarks below
#   scripts/bench.sh --windows    win32_stall_bench alone: the same flood against the
#                                 Windows window (durori.exe's, cross-built into
#                                 build-windows/) under Wine on a virtual display,
#                                 longest stall beside the idle one
#
#   chunk_bench      the firmware chunk service (1024 phones in the device list) vs
#                    open+seek+read+close of the same block, in processor time
#   receive_bench    a burst of announcements from 1024 phones vs a bare receive loop
#                    that answers each with a stop (inside a private network namespace)
#   gui_stall_bench  the window's event loop while 1024 phones announce at 5,000
#                    datagrams per second for 10 s: longest stall beside the idle one,
#                    peak memory of the empty and the flooded window (offscreen, inside
#                    a private network namespace); then with 1,500 phones, so that the
#                    list turns over at its cap with every announcement
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--windows" ]; then
  scripts/deps.sh windows
  cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64-x86_64.cmake" -DDURORI_GUI=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
  ninja -C build-windows win32_stall_bench
  echo "=== win32_stall_bench (under Wine)"
  exec xvfb-run -a -s "-screen 0 1280x800x24" scripts/windows-lab --aliases 8 -- \
    wine build-windows/bench/win32_stall_bench.exe
fi
scripts/deps.sh build
# Full optimisation (the test command builds the same folder at -O1).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" >/dev/null
ninja -C build chunk_bench receive_bench gui_stall_bench

echo "=== chunk_bench"
build/bench/chunk_bench
echo "=== receive_bench"
scripts/netns-run --quiet -- build/bench/receive_bench 31  # bursts: the median of many steadies a noisy machine
echo "=== gui_stall_bench"
QT_QPA_PLATFORM=offscreen scripts/netns-run --quiet --aliases 8 -- build/bench/gui_stall_bench
echo "=== gui_stall_bench, 1,500 phones (the list turns over at its cap)"
QT_QPA_PLATFORM=offscreen scripts/netns-run --quiet --aliases 8 -- build/bench/gui_stall_bench 5000 1500
