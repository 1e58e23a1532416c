#!/usr/bin/env bash
# fuzz.sh - run the libFuzzer targets, one after another, for a given time each.
#
#   scripts/fuzz.sh [--build DIR] [--seconds N] [--keep-corpus DIR] [target...]
#
#   --build DIR        the fuzz build folder (default build-fuzz), configured with
#                      CC=clang CXX=clang++ ... -DDURORI_FUZZ=ON and built
#   --seconds N        how long each target runs (default 10)
#   --keep-corpus DIR  copy each target's grown corpus to DIR/<target>/
#   target...          the targets to run (default: all of them)
#
# Each target works on a copy of its seed corpus (fuzz/corpus/<target>/) in a
# temporary folder, so the repository's corpus stays small. For each target
# the script prints the executions, the coverage reached (libFuzzer's final
# cov: and ft:) and the corpus size. It exits non-zero when any target
# crashes, leaks, trips a sanitizer or breaks one of its invariants; the
# input that did it is kept in DIR/fuzz-artifacts/<target>/ and the end of
# the target's output is shown.
#
# The targets open no sockets and send nothing; they work in folders of their
# own under the temporary folder. Fuzzers run at the lowest priority.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

all_targets=(fuzz_announcement fuzz_acknowledgement fuzz_chunk_service fuzz_gzf_header fuzz_ini
             fuzz_receive_dispatch fuzz_text_escape fuzz_update_outcomes)

# The longest input each target is given: datagrams are at most 1536 bytes,
# announcement inputs hold several bodies, firmware heads are 1020 bytes.
max_len_of() {
  case $1 in
    fuzz_announcement | fuzz_ini) echo 4096 ;;
    fuzz_gzf_header) echo 2048 ;;
    *) echo 1536 ;;
  esac
}

build=build-fuzz
seconds=10
keep=""
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --keep-corpus) keep=$2; shift 2 ;;
    -h | --help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
case $seconds in '' | *[!0-9]*) echo "fuzz.sh: --seconds wants a whole number" >&2; exit 2 ;; esac
case $build in /*) ;; *) build="$root/$build" ;; esac
if [ -n "$keep" ]; then
  case $keep in /*) ;; *) keep="$root/$keep" ;; esac
fi

for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/$t" ]; then
    echo "fuzz.sh: $build/fuzz/$t is missing; build the fuzz targets first:" >&2
    echo "  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDURORI_GUI=OFF -DDURORI_TESTS=OFF \\" >&2
    echo "    -DDURORI_BENCH=OFF -DDURORI_TOOLS=OFF -DDURORI_FUZZ=ON && ninja -C build-fuzz fuzz_targets" >&2
    exit 2
  fi
done

# The run's folder (corpus copies, logs, the targets' own program folders,
# also those of a target that crashed) lives in memory where it can, and goes
# when the script ends.
base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/durori-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
target_tmp="$work/tmp"
mkdir -p "$target_tmp"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

summary=()
failed=0
for t in "${targets[@]}"; do
  corpus="$work/corpus/$t"
  artifacts="$work/artifacts/$t"
  log="$work/$t.log"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "fuzz/corpus/$t" ]; then cp -R "fuzz/corpus/$t/." "$corpus/"; fi

  printf '=== %s: %s s\n' "$t" "$seconds"
  rc=0
  (cd "$work" && TMPDIR="$target_tmp" nice -n 19 "$build/fuzz/$t" \
      -max_total_time="$seconds" -print_final_stats=1 -max_len="$(max_len_of "$t")" \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "$corpus") >"$log" 2>&1 || rc=$?

  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  files=$(find "$corpus" -type f | wc -l)

  result=ok
  if [ $rc -ne 0 ] || [ -z "$done_line" ] ||
     grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|invariant broken' "$log"; then
    result=FAILED
    failed=1
    kept="$build/fuzz-artifacts/$t"
    mkdir -p "$kept"
    cp -R "$artifacts/." "$kept/" 2>/dev/null || true
    cp "$log" "$kept/$t.log"
    echo "--- end of the output of $t (exit code $rc):"
    tail -n 40 "$log"
    echo "--- what $t reported:"
    grep -E 'ERROR: |runtime error:|invariant broken|SUMMARY: ' "$log" | head -n 10 || true
    echo "--- inputs kept in $kept/"
  fi
  printf '%s: %s, executions %s (%s/s), cov %s, ft %s, corpus %s files\n' \
    "$t" "$result" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$files"
  summary+=("$(printf '%-24s %-7s %12s %8s %7s %7s %7s' "$t" "$result" "${execs:-?}" "${rate:-?}" \
                "${cov:-?}" "${ft:-?}" "$files")")

  if [ -n "$keep" ]; then
    mkdir -p "$keep/$t"
    cp -R "$corpus/." "$keep/$t/"
  fi
done

echo
printf '%-24s %-7s %12s %8s %7s %7s %7s\n' target result executions exec/s cov ft corpus
printf '%s\n' "${summary[@]}"
if [ $failed -ne 0 ]; then
  echo "fuzz.sh: a target failed" >&2
  exit 1
fi
