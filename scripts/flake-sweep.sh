#!/usr/bin/env bash
# Runs the normal build's whole suite again and again under load, as a loaded two-core CI
# machine runs it, and names every test that failed in any run, with how often.
#
#   scripts/flake-sweep.sh [-n RUNS] [--cores LIST] [--hogs N] [--no-build] [-R REGEX]
#
#   -n RUNS       how many runs of the suite (default 20)
#   --cores LIST  the CPUs the suite and the hogs are pinned to, as taskset takes them
#                 (default 0,1); ctest runs as many tests at once as the list has CPUs
#   --hogs N      busy loops pinned beside the suite (default 2)
#   --no-build    take build/default as it is
#   -R REGEX      only the tests whose names match, as ctest -R
#
# Each run's output goes to build/default/flake-sweep/run-<i>.log and the names of the tests
# that failed in it to run-<i>.failed; the summary ends with a line
# "flake sweep: <runs> runs, <clean> clean, <n> test(s) failed" and the exit status is 1 when
# any run failed. Not part of CI: twenty runs take about half an hour on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20
cores=0,1
hogs=2
build=1
filter=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --hogs) hogs=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -R) filter=(-R "$2"); shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "flake-sweep: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$runs" in ''|*[!0-9]*) echo "flake-sweep: -n takes a number of runs" >&2; exit 2 ;; esac
case "$hogs" in ''|*[!0-9]*) echo "flake-sweep: --hogs takes a number" >&2; exit 2 ;; esac

[ "$build" = 1 ] && scripts/build.sh default
out=build/default/flake-sweep
rm -rf "$out"
mkdir -p "$out"

# As many tests at once as the pinned CPUs, as .ci/run runs them on a machine of that size.
jobs=$(taskset -c "$cores" nproc)

hog_pids=()
stop_hogs() {
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_hogs EXIT
for ((h = 0; h < hogs; h++)); do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  hog_pids+=($!)
done

clean=0
start=$(date +%s)
for ((i = 1; i <= runs; i++)); do
  t0=$(date +%s)
  # ctest keeps the names of the failed tests of its last run in LastTestsFailed.log.
  rm -f build/default/Testing/Temporary/LastTestsFailed.log
  if taskset -c "$cores" ctest --preset default -j"$jobs" "${filter[@]}" >"$out/run-$i.log" 2>&1; then
    clean=$((clean + 1))
    : >"$out/run-$i.failed"
    verdict=clean
  else
    if [ -s build/default/Testing/Temporary/LastTestsFailed.log ]; then
      sed 's/^[0-9]*://' build/default/Testing/Temporary/LastTestsFailed.log >"$out/run-$i.failed"
    else
      echo "(ctest failed without naming a test: see run-$i.log)" >"$out/run-$i.failed"
    fi
    verdict="$(wc -l <"$out/run-$i.failed") failed"
  fi
  echo "run $i of $runs: $verdict in $(($(date +%s) - t0)) s"
done

echo
failed_tests=$(cat "$out"/run-*.failed | sort | uniq -c | sort -rn)
if [ -n "$failed_tests" ]; then
  echo "failed (runs, test):"
  echo "$failed_tests"
fi
count=$(cat "$out"/run-*.failed | sort -u | grep -c . || true)
echo "flake sweep: $runs runs, $clean clean, $count test(s) failed (cores $cores, $hogs hog(s), -j$jobs, $(($(date +%s) - start)) s)"
[ "$clean" = "$runs" ]
