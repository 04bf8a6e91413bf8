#!/bin/sh
# Builds (when needed) and runs one fuzz target for a while.
#
#   fuzz/run.sh TARGET SECONDS [JOBS]
#
# TARGET is program, packed, unsqueeze or lzw. The working corpus is
# fuzz/corpus-TARGET/, started from fuzz/seeds/TARGET/; crashes, timeouts and
# out-of-memory inputs go to fuzz/findings-TARGET/. Prints the run's figures
# at the end. BUILD_DIR overrides the build directory (build/fuzz).
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 TARGET SECONDS [JOBS]" >&2
  exit 2
fi
target=$1
seconds=$2
jobs=${3:-1}

case $target in
  program) max_len=65536 ;;
  packed | unsqueeze | lzw) max_len=16384 ;;
  *)
    echo "$0: unknown target '$target' (program, packed, unsqueeze, lzw)" >&2
    exit 2
    ;;
esac

fuzz_dir=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$fuzz_dir")
build_dir=${BUILD_DIR:-$source_dir/build/fuzz}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" \
    -DDUNAR_FUZZ=ON -DDUNAR_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! build_log=$(cmake --build "$build_dir" -j2 --target "fuzz_$target" 2>&1); then
  printf '%s\n' "$build_log" | grep -E 'error|Error' >&2
  echo "$0: building fuzz_$target failed" >&2
  exit 1
fi

corpus=$fuzz_dir/corpus-$target
findings=$fuzz_dir/findings-$target
mkdir -p "$corpus" "$findings"
log=$findings/last-run.log

# Several jobs share the time: each runs as a worker until the total ends.
if [ "$jobs" -gt 1 ]; then
  parallel="-jobs=$jobs -workers=$jobs"
else
  parallel=""
fi

start=$(date +%s)
set +e
# shellcheck disable=SC2086
"$build_dir/fuzz/fuzz_$target" $parallel \
  -max_len=$max_len -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
  -artifact_prefix="$findings/" -print_final_stats=1 \
  "$corpus" "$fuzz_dir/seeds/$target" >"$log" 2>&1
status=$?
set -e
end=$(date +%s)

# With jobs the figures are in the workers' logs.
if [ "$jobs" -gt 1 ]; then cat fuzz-*.log >>"$log" 2>/dev/null && rm -f fuzz-*.log; fi

echo "target:   $target ($((end - start)) s, $jobs job(s), exit $status)"
grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^stat::new_units_added' "$log" | sed 's/^stat::/  /'
last=$(grep -E '#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1)
[ -n "$last" ] && echo "  last:   $last"
echo "corpus:   $(find "$corpus" -type f | wc -l) files, $(du -sh "$corpus" | cut -f1)"
found=$(find "$findings" -type f ! -name '*.log' | wc -l)
echo "findings: $found in $findings"
[ "$found" -gt 0 ] && find "$findings" -type f ! -name '*.log' | sed 's/^/  /'
echo "log:      $log"
exit 0
