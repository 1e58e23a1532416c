#!/usr/bin/env bash
# soak.sh - run the tool headless against a mix of valid and malformed
# datagrams for a while, inside a private network namespace, printing memory,
# datagrams handled, list sizes and the sip file size at intervals.
#
#   scripts/soak.sh [SECONDS [DATAGRAMS_PER_SECOND]]     (default 600 s at 3000/s)
#
# Builds build/ first if needed. CI runs a 20-second variant (ctest -R soak_short).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
rate=${2:-3000}
[ -x build/tests/soak/durori_soak ] || { cmake -S . -B build -G Ninja >/dev/null && ninja -C build durori_soak; }
exec scripts/netns-run --quiet -- build/tests/soak/durori_soak --seconds "$seconds" --rate "$rate"
