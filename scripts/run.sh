#!/usr/bin/env bash
# run.sh - build and start LDX Durori.
#
#   scripts/run.sh [N]             the demo: the tool inside a private network lab with N
#                                  simulated phones (default 24) of a few models and
#                                  firmware versions, and firmware files for them, so the
#                                  device list fills, the older phones are ticked, and
#                                  " Update* " runs an update you can watch to its end:
#                                  the phones reboot for 5 s and every row shows its
#                                  outcome within a minute
#   scripts/run.sh --demo [N]      the same
#   scripts/run.sh --windows [N]   the same demo with the Windows window (durori.exe,
#                                  cross-built into build-windows/) under Wine
#   scripts/run.sh --lab           the tool alone inside a private network lab (no phones
#                                  there; safe anywhere: nothing it sends leaves the machine)
#   scripts/run.sh --host-network  the tool on this machine's real network, to find and
#                                  update real phones (the start-up scan broadcasts to
#                                  255.255.255.255 on the local network)
#
# Installs missing Debian packages first when run as root (scripts/deps.sh),
# then builds build/ and starts build/durori (its INI file and firmware folder
# gzf/ beside it). The demo runs a copy in build/demo/ with its own INI file
# and firmware folder; the Windows demo a copy of build-windows/durori.exe in
# build-windows/demo/, inside scripts/windows-lab (Wine in the private lab).
# Needs a display: run it on a desktop, or under a virtual one with
#   xvfb-run -a scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=demo
phones=24
windows=0
case "${1:-}" in
  "") ;;
  --demo) phones=${2:-24} ;;
  --windows) windows=1; phones=${2:-24} ;;
  --lab) mode=lab ;;
  --host-network) mode=host ;;
  -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
  *[!0-9]*) echo "run.sh: unknown option $1 (see scripts/run.sh --help)" >&2; exit 2 ;;
  *) phones=$1 ;;
esac
case "$phones" in
  ""|*[!0-9]*|0) echo "run.sh: the number of phones must be a whole number from 1 to 4000" >&2; exit 2 ;;
esac
[ "$phones" -le 4000 ] || { echo "run.sh: at most 4000 phones" >&2; exit 2; }

scripts/deps.sh run
cmake -S "$root" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $windows = 1 ]; then
  scripts/deps.sh windows
  ninja -C build durori-phonesim
  cmake -S "$root" -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DDURORI_GUI=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
  ninja -C build-windows durori_win32
else
  ninja -C build durori durori-phonesim
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: there is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "run.sh: run it from a desktop session, or give it a virtual display:" >&2
  echo "run.sh:     xvfb-run -a scripts/run.sh $*" >&2
  exit 1
fi

case $mode in
  host)
    echo "run.sh: starting build/durori on the real network" >&2
    exec build/durori
    ;;
  lab)
    echo "run.sh: starting build/durori inside a private network lab (no phones there;" \
         "scripts/run.sh alone starts the demo, --host-network the real network)" >&2
    exec scripts/netns-run --quiet -- build/durori
    ;;
esac

# The demo: a copy of the program with its own INI file and firmware folder.
demo=build/demo
[ $windows = 0 ] || demo=build-windows/demo
mkdir -p "$demo/gzf"
if [ $windows = 1 ]; then cp -f build-windows/durori.exe "$demo/durori.exe"; else cp -f build/durori "$demo/durori"; fi
rm -f "$demo"/gzf/*.gzf
make_firmware() {  # file, version, pcb, size in KiB
  {
    printf '[PT-GZF]version:%s\r\npcb:%s\r\nrom:R1\r\nsystem:demo\r\nline:2\r\nlogo:0\r\nCRC32:00000000\r\n\r\n' "$2" "$3"
    head -c $(( $4 * 1024 )) /dev/zero | tr '\0' 'D'
  } > "$demo/gzf/$1"
}
make_firmware T21_2.1.0.gzf 2.1.0 P21 384
make_firmware T23_3.0.4.gzf 3.0.4 P23 512
make_firmware T46_1.4.0.gzf 1.4.0 P46 640

# A first demo opens a window wide enough to show the download column.
[ -f "$demo/durori.ini" ] || printf '[Window]\r\nXpos=40\r\nYpos=40\r\nWidth=1220\r\nHeight=720\r\n' > "$demo/durori.ini"

# Three models; every other phone of a model runs an older version.
models=(T21 T23 T46)
boards=(P21 P23 P46)
current=(2.1.0 3.0.4 1.4.0)
older=(1.9.3 2.8.1 1.2.7)
{
  echo "["
  for ((i = 0; i < phones; i++)); do
    m=$((i % 3))
    if (( (i / 3) % 2 == 0 )); then v=${older[$m]}; else v=${current[$m]}; fi
    sep=$([ $i -lt $((phones - 1)) ] && echo , || true)
    echo "  {\"model\": \"${models[$m]}\", \"pcb\": \"${boards[$m]}\", \"version\": \"$v\", \"host\": \"desk-$((i + 1))\"}$sep"
  done
  echo "]"
} > "$demo/phones.json"

echo "run.sh: demo with $phones simulated phones; press \" Update* \" to update the ticked ones," \
     "\" Durori \" (or the key A) to scan again" >&2
if [ $windows = 1 ]; then
  # Wine's server, its throw-away prefix and the phones all live in the private lab.
  exec scripts/windows-lab --aliases "$phones" -- bash -c '
    build/tools/durori-phonesim --phones "$1" --profile "$2/phones.json" --answer-spread-ms 1500 \
        --reannounce-ms 1000 --chunk-pace-ms 30 --reboot-ms 5000 --report "$2/phonesim-report.json" --parent $$ 2>"$2/phonesim.log" &
    fleet=$!
    wine "$2/durori.exe"
    status=$?
    kill -TERM $fleet 2>/dev/null; wait $fleet 2>/dev/null
    exit $status
  ' demo "$phones" "$demo"
fi
exec scripts/netns-run --quiet --aliases "$phones" -- bash -c '
  build/tools/durori-phonesim --phones "$1" --profile "$2/phones.json" --answer-spread-ms 1500 \
      --reannounce-ms 1000 --chunk-pace-ms 30 --reboot-ms 5000 --report "$2/phonesim-report.json" --parent $$ 2>"$2/phonesim.log" &
  fleet=$!
  "$2/durori"
  status=$?
  kill -TERM $fleet 2>/dev/null; wait $fleet 2>/dev/null
  exit $status
' demo "$phones" "$demo"
