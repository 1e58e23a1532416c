#!/usr/bin/env bash
# windows-test.sh - the Windows stage of the test command (scripts/test.sh
# runs it last; scripts/test.sh --windows runs it alone).
#
#   scripts/windows-test.sh
#
# 1. The include-direction check of src/, which covers the Windows sources.
# 2. build-windows/: the core, durori-cli.exe, the Windows window durori.exe
#    and the test programs, cross-built with MinGW-w64
#    (cmake/mingw-w64-x86_64.cmake).
# 3. The simulated phones, a Linux program, from build/ (durori-phonesim).
# 4. On a virtual X display (xvfb-run), inside one scripts/windows-lab (a
#    private network namespace, one Wine server, a throw-away prefix): every
#    test program under Wine, one Wine start per program (CTest; socket
#    programs one at a time; the window tests create the real window), then
#    durori-cli.exe --format json scan against the simulated phones, then
#    durori.exe driven from outside (tests/windows/window_e2e.py: xdotool
#    clicks " Update* ", screenshots in build-windows/screenshots/).
# 5. The same scan on a site lab (scripts/netns-site): two cards, each cabled
#    to a switch of simulated phones, no default route.
# 6. A card with a second address (scripts/netns-site --card-address) and
#    phones in both of its subnets: durori-cli.exe cards lists both
#    addresses, the scan lists every phone once, and an update of the
#    outdated ones ends with each updated from the card's address in its
#    subnet. (Wine sends a datagram without the control data that names its
#    sender, so the limited broadcast leaves from the card's first address:
#    the second subnet's corner gets a route back here; the engine's own
#    tests on Linux cover phones that have none.)
# 7. The Windows release: the installer and the zip made from build-windows/
#    by scripts/windows-package.sh twice (this build's revision and the next,
#    makensis only, no second build), then in a fresh scripts/windows-lab on
#    a virtual display tests/windows/install_e2e.py: silent install, the
#    installed programs (INI file in AppData, nothing written under Program
#    Files), upgrade, silent uninstall, the firewall commands' log.
#
# Not run here, and why: the Qt window and its tests (the Windows window is
# the native one in src/win32), the simulated-phone tests and the fleet, hostile-network and soak
# runs (they start or are Linux programs; the durori-cli.exe end-to-end test
# covers Winsock against the fleet), the benchmarks and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

echo "--- include-direction check (scripts/check-layers)"
scripts/check-layers

echo "--- cross build (build-windows/)"
# Lightly optimised and compiled target by target as one source, like the
# sanitizer builds, and without debug information (no debugger reads it under
# Wine, and it slows the static links).
cmake -S "$root" -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DDURORI_GUI=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
ninja -C build-windows -j "$jobs"

echo "--- durori.exe: one static file under 4 MB that needs no DLL beyond Windows' own"
exe_size=$(stat -c %s build-windows/durori.exe)
exe_dlls=$(x86_64-w64-mingw32-objdump -p build-windows/durori.exe | sed -n 's/^[[:space:]]*DLL Name: //p' |
           tr '[:upper:]' '[:lower:]' | sort -u | tr '\n' ' ')
echo "durori.exe: $exe_size bytes; imports $exe_dlls"
[ "$exe_size" -lt $((4 * 1024 * 1024)) ] || { echo "windows-test.sh: durori.exe is 4 MB or more" >&2; exit 1; }
for dll in $exe_dlls; do
  case $dll in
    advapi32.dll|comctl32.dll|comdlg32.dll|gdi32.dll|iphlpapi.dll|kernel32.dll|msvcrt.dll|ole32.dll|shell32.dll|\
    shcore.dll|user32.dll|winmm.dll|ws2_32.dll|api-ms-win-*.dll) ;;
    *) echo "windows-test.sh: durori.exe needs $dll, which Windows does not bring" >&2; exit 1 ;;
  esac
done

echo "--- simulated phones (build/tools/durori-phonesim)"
[ -f build/build.ninja ] || cmake -S "$root" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs" durori-phonesim

echo "--- test programs and durori-cli.exe under Wine (scripts/windows-lab)"
echo "not run on Windows: the Qt window and its tests (Windows has its own window, tested here); the simulated phones' own"
echo "tests, fleet_tests, hostile_network_tests and the soak run (Linux programs; the scan test below"
echo "drives durori-cli.exe against the fleet instead); benchmarks and fuzz targets"
status=0
display=()
if command -v xvfb-run >/dev/null 2>&1; then
  display=(xvfb-run -a -s "-screen 0 1280x800x24")
else
  echo "windows-test.sh: no xvfb-run (scripts/deps.sh windows installs it): the window's tests have no display" >&2
fi
mkdir -p build-windows/screenshots
"${display[@]}" scripts/windows-lab --aliases 64 -- bash -c '
  set -e
  (cd build-windows && ctest --output-on-failure -j "$1")
  python3 tests/windows/cli_scan_e2e.py build/tools/durori-phonesim build-windows/durori-cli.exe
  python3 tests/windows/window_e2e.py build/tools/durori-phonesim build-windows/durori.exe \
    build-windows/tests/win32/window_probe.exe build-windows/screenshots || [ $? = 77 ]
' windows-lab "$jobs" || status=$?
if [ $status = 0 ]; then
  echo "--- durori-cli.exe scan on two cards without a default route (scripts/netns-site)"
  scripts/netns-site --quiet --card eth0=10.41.0.1/16 --phones eth0=8 --card eth1=10.42.0.1/16 --phones eth1=8 -- \
    scripts/windows-lab --here -- \
    python3 tests/windows/cli_scan_e2e.py build/tools/durori-phonesim build-windows/durori-cli.exe \
      --site eth0=10.41.1.1:0A4100000000:8 --site eth1=10.42.1.1:0A4200000000:8 || status=$?
fi
if [ $status = 0 ]; then
  echo "--- durori-cli.exe on a card with a second address (scripts/netns-site --card-address)"
  scripts/netns-site --quiet --card eth0=10.41.0.1/16 --phones eth0=6 --card-address eth0=192.168.1.1/24 \
    --subnet eth0=192.168.1.11/24:6 -- bash -c '
      scripts/netns-site exec eth0.subnet -- ip route add default dev port
      exec scripts/windows-lab --here -- \
        python3 tests/windows/cli_scan_e2e.py build/tools/durori-phonesim build-windows/durori-cli.exe \
          --site eth0=10.41.1.1:0A4100000000:6 --site eth0.subnet=192.168.1.11:0A4300000000:6 \
          --card-addresses eth0=10.41.0.1/16,192.168.1.1/24 --update' || status=$?
fi
if [ $status = 0 ]; then
  echo "--- Windows release: installer, upgrade and uninstall under Wine (tests/windows/install_e2e.py)"
  started=$SECONDS
  version=$(scripts/version.sh package)
  next="${version%-*}-$(( ${version##*-} + 1 ))"
  rm -rf build-windows/packages
  scripts/windows-package.sh build-windows build-windows/packages "$version" >/dev/null
  scripts/windows-package.sh build-windows build-windows/packages "$next" >/dev/null
  "${display[@]}" scripts/windows-lab -- python3 tests/windows/install_e2e.py \
    "build-windows/packages/durori-$version-setup.exe" "build-windows/packages/durori-$next-setup.exe" \
    build-windows/screenshots || status=$?
  echo "Windows release test: $(( SECONDS - started )) s"
fi
if [ $status = 77 ]; then
  echo "windows-test.sh: SKIPPED, no private network namespace or no Wine here" >&2
  exit 0
fi
exit $status
