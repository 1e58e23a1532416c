#!/usr/bin/env bash
# soak.sh - run the tool headless against a mix of valid and malformed
# datagrams for a while, inside a private network namespace, printing memory,
# datagrams handled, list sizes and the sip file size at intervals.
#
#   scripts/soak.sh [SECONDS [DATAGRAMS_PER_SECOND]]     (default 600 s at 3000/s)
#   scripts/soak.sh --new-macs [SECONDS [RATE]]          durori-cli serve as a child,
#       flooded with announcements from ever-new MACs; its resident memory is
#       printed at the start, at intervals and at the end
#
# Builds build/ first if needed. CI runs a 20-second variant (ctest -R soak_short)
# and a 6-second new-MAC variant (ctest -R soak_new_macs_short).
set -euo pipefail
cd "$(dirname "$0")/.."
new_macs=()
if [ "${1:-}" = --new-macs ]; then
  shift
  new_macs=(--new-macs build/durori-cli)
fi
seconds=${1:-600}
rate=${2:-3000}
[ -x build/tests/soak/durori_soak ] && [ -x build/durori-cli ] ||
  { cmake -S . -B build -G Ninja >/dev/null && ninja -C build durori_soak durori-cli; }
exec scripts/netns-run --quiet -- build/tests/soak/durori_soak --seconds "$seconds" --rate "$rate" "${new_macs[@]}"
