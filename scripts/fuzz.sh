#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target (or those named) on its corpus.
#
#   scripts/fuzz.sh --smoke            each target 20 s, all at once; logs in build/fuzz/logs/
#   scripts/fuzz.sh [SECONDS]          each target SECONDS (default 3600), all at once, one
#                                      process each; logs in build/fuzz/long/<target>.log
#   scripts/fuzz.sh --jobs N ...       N processes per target (libFuzzer's fork mode)
#   scripts/fuzz.sh ... model_file     only the targets named
#
# Each target starts from its seeds in fuzz/corpus/<target>/ and grows a working corpus in
# build/fuzz/corpus/<target>/ (kept between runs, never committed). Inputs that fail are
# written to build/fuzz/crashes/<target>/ (crash-*, leak-*, timeout-*, oom-*); any of them,
# or a target that ends with an error, makes the script exit non-zero. Reproduce one with
#   build/fuzz/bin/fuzz_<target> build/fuzz/crashes/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(model_file settings_store pci_sysfs elf_module setting_codec folder_scan)
seconds=3600
jobs=1
logs=build/fuzz/long
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) seconds=20; logs=build/fuzz/logs ;;
    --jobs) jobs=$2; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *[!0-9]*) targets+=("$1") ;;
    *) seconds=$1; [ "$seconds" -le 60 ] && logs=build/fuzz/logs ;;
  esac
  shift
done
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -- -j"$(nproc)"

# Longest input each target is given: enough for a real model file, settings file or module.
max_len() {
  case "$1" in
    model_file) echo 16384 ;;
    elf_module) echo 16384 ;;
    settings_store) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$logs/bin"
# The targets lay their files out below one folder of this run's own (memory-backed where
# /dev/shm is writable); libFuzzer ends without clean-up, so the script removes it.
base=${ZX_FUZZ_TMPDIR:-/tmp}
[ -z "${ZX_FUZZ_TMPDIR:-}" ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/zx-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
pids=()
for t in "${targets[@]}"; do
  [ -x "build/fuzz/bin/fuzz_$t" ] || { echo "no fuzz target $t" >&2; exit 2; }
  # A copy runs, so that rebuilding while a long run goes on leaves it alone.
  bin=$logs/bin/fuzz_$t
  cp "build/fuzz/bin/fuzz_$t" "$bin.new" && mv -f "$bin.new" "$bin"
  corpus=build/fuzz/corpus/$t
  crashes=build/fuzz/crashes/$t
  mkdir -p "$corpus" "$crashes"
  args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len="$(max_len "$t")"
        -print_final_stats=1 -artifact_prefix="$crashes/")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
  [ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
  echo "fuzz_$t: ${seconds}s, log $logs/$t.log"
  ZX_FUZZ_TMPDIR=$scratch "$bin" "${args[@]}" "$corpus" "fuzz/corpus/$t" >"$logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    echo "fuzz_$t FAILED: see $logs/$t.log" >&2
    status=1
  fi
  found=$(find "build/fuzz/crashes/$t" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$found" -gt 0 ]; then
    echo "fuzz_$t: $found failing input(s) in build/fuzz/crashes/$t/" >&2
    status=1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$t.log" | tail -1 | sed "s/^/fuzz_$t: /" || true
done
[ $status -eq 0 ] && echo "fuzzing: ${#targets[@]} passed, 0 failed" || echo "fuzzing: failures found" >&2
exit $status
