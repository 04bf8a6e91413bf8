#!/usr/bin/env bash
# The whole-program benchmark: DUNAR against peer tools on the same data.
#
#   bench/run.sh [RUNS]        (default 5 runs per command; the median counts)
#
# Builds a release binary, makes a deterministic corpus of at least 64 MB (text
# found on this machine and binary data), packs it into program files with one
# large entry per method, and times `dunar FILE -T` per method against:
#   stored   (2): cat of the data
#   squeezed (4): gzip -dc of a gzip file of the same data
#   crunched (8), squashed (9): uncompress -c and gzip -dc of the same LZW streams
# It prints wall and CPU times, MB/s of decoded output, DUNAR's time over the
# peer's (wall and CPU), and DUNAR's peak memory. A million tiny entries show that time and memory stay linear
# and small. Last, the WebAssembly build (the page's module, run under Node by web/dunar_node.js) tests the
# four large archives, as a ratio to the native executable, with Node's start and the page's copy of the file
# into the module shown apart; it is skipped when Emscripten or Node is missing.
#
# The binaries come from a build directory of the benchmark's own (build/bench, Release with the tool that
# makes the program files: the release preset builds the executable alone); the WebAssembly module from the
# wasm preset (build/wasm).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
work=${DUNAR_BENCH_DIR:-/tmp/dunar-bench}
mkdir -p "$work"

need=()
command -v compress >/dev/null || need+=(ncompress)
[ -x /usr/bin/time ] || need+=(time)
command -v bc >/dev/null || need+=(bc)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)  # DUNAR_TESTS=ON configures the test suite too
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

build=$root/build/bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDUNAR_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target dunar make_bench_files >/dev/null
dunar=$build/dunar
tool=$build/make_bench_files

corpus=$work/corpus.dat
if [ ! -s "$corpus" ]; then
  echo "making the corpus in $work ..."
  text_mb=48 bin_mb=20
  # Text: headers and documentation, in a fixed order, until 48 MB.
  { LC_ALL=C find /usr/include /usr/share/doc /usr/share/perl /usr/lib/python3* -type f \
      \( -name '*.h' -o -name '*.hpp' -o -name '*.txt' -o -name 'copyright' -o -name '*.py' -o -name '*.pm' -o -name '*.html' \) \
      -size -2M 2>/dev/null | LC_ALL=C sort | while read -r f; do cat "$f"; done; } 2>/dev/null |
    head -c $((text_mb << 20)) >"$work/text.part" || true
  # Binary: shared libraries, in a fixed order, until 20 MB.
  { LC_ALL=C find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size -8M 2>/dev/null |
      LC_ALL=C sort | while read -r f; do cat "$f"; done; } 2>/dev/null |
    head -c $((bin_mb << 20)) >"$work/bin.part" || true
  cat "$work/text.part" "$work/bin.part" "$work/text.part" | head -c $(((text_mb + bin_mb) << 20)) >"$corpus" || true
  rm -f "$work/text.part" "$work/bin.part"
fi
size=$(stat -c %s "$corpus")
if [ "$size" -lt $((64 << 20)) ]; then
  echo "corpus is only $size bytes; need 64 MB" >&2
  exit 1
fi

if [ ! -s "$work/squashed.exe" ]; then
  echo "packing the corpus ..."
  "$tool" rle "$corpus" "$work/corpus.rle"
  compress -b 13 -c <"$corpus" >"$work/b13.Z" || [ $? -eq 2 ]
  compress -b 12 -c <"$work/corpus.rle" >"$work/b12.Z" || [ $? -eq 2 ]
  gzip -6 -c "$corpus" >"$work/corpus.gz"
  "$tool" exe 2 "$corpus" - "$work/stored.exe"
  "$tool" exe 4 "$corpus" - "$work/squeezed.exe"
  "$tool" exe 8 "$corpus" "$work/b12.Z" "$work/crunched.exe"
  "$tool" exe 9 "$corpus" "$work/b13.Z" "$work/squashed.exe"
fi

# One run of a command, output discarded: "wall cpu" in seconds (CPU: user +
# system, the steadier figure on a busy machine).
time_once() {
  local TIMEFORMAT='%3R %3U %3S' line r u s
  line=$({ time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
  read -r r u s <<<"$line"
  echo "$r $(echo "$u + $s" | bc -l)"
}

# The medians of the "wall cpu" lines on standard input: "wall cpu".
medians() {
  local lines
  lines=$(cat)
  echo "$(cut -d' ' -f1 <<<"$lines" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" \
    "$(cut -d' ' -f2 <<<"$lines" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
}

# Median wall and CPU time of a command over $runs runs: "wall cpu".
median() {
  for ((i = 0; i < runs; i++)); do time_once "$@"; done | medians
}

# Two commands timed in turn, a run of one then a run of the other, so that a
# slow spell of the machine weighs on both alike: "wall cpu wall cpu", the
# medians of the first, then of the second. The second command is given as
# the words after "--".
median_pair() {
  local first=() second=() a=() b=()
  while [ "$1" != -- ]; do first+=("$1"); shift; done
  shift
  second=("$@")
  for ((i = 0; i < runs; i++)); do
    a+=("$(time_once "${first[@]}")")
    b+=("$(time_once "${second[@]}")")
  done
  echo "$(printf '%s\n' "${a[@]}" | medians) $(printf '%s\n' "${b[@]}" | medians)"
}

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

mb=$(echo "$size / 1048576" | bc -l)
printf '\ncorpus: %s bytes (%.1f MB); %d runs each, median\n\n' "$size" "$mb" "$runs"
printf '%-10s %-22s %9s %9s %9s %9s %10s %10s %9s %9s\n' method peer "DUNAR s" "peer s" "DUNAR cpu" "peer cpu" \
  "DUNAR MB/s" "peer MB/s" "wall x" "cpu x"

row() {  # method label, file, peer label, peer command...
  local label=$1 file=$2 peer=$3
  shift 3
  local dw dc pw pc
  read -r dw dc pw pc <<<"$(median_pair "$dunar" "$file" -T -- "$@")"
  printf '%-10s %-22s %9.3f %9.3f %9.3f %9.3f %10.1f %10.1f %9.2f %9.2f\n' "$label" "$peer" "$dw" "$pw" "$dc" "$pc" \
    "$(echo "$mb / $dw" | bc -l)" "$(echo "$mb / $pw" | bc -l)" "$(echo "$dw / $pw" | bc -l)" \
    "$(echo "$dc / ($pc + 0.0005)" | bc -l)"
}

cat "$corpus" "$work"/*.exe "$work"/*.Z "$work/corpus.gz" >/dev/null  # warm the page cache
row stored "$work/stored.exe" "cat" cat "$corpus"
row squeezed "$work/squeezed.exe" "gzip -dc (gzip file)" gzip -dc "$work/corpus.gz"
row crunched "$work/crunched.exe" "uncompress -c" uncompress -c "$work/b12.Z"
row crunched "$work/crunched.exe" "gzip -dc (same .Z)" gzip -dc "$work/b12.Z"
row squashed "$work/squashed.exe" "uncompress -c" uncompress -c "$work/b13.Z"
row squashed "$work/squashed.exe" "gzip -dc (same .Z)" gzip -dc "$work/b13.Z"

printf '\npeak memory (max RSS) of dunar -T:\n'
for m in stored squeezed crunched squashed; do
  printf 'peak %-10s %6s KB\n' "$m" "$(peak_kb "$dunar" "$work/$m.exe" -T)"
done

# A million tiny entries: time and memory stay linear and small.
if [ ! -s "$work/tiny.exe" ]; then
  "$tool" tiny 1000000 "$work/tiny.exe"
fi
read -r t _ <<<"$(median "$dunar" "$work/tiny.exe" -T)"
printf '\n1,000,000 tiny entries (-T): %.3f s, peak %s KB\n' "$t" "$(peak_kb "$dunar" "$work/tiny.exe" -T)"
read -r t _ <<<"$(median "$dunar" "$work/tiny.exe" -V)"
printf '1,000,000 tiny entries (-V): %.3f s, peak %s KB\n' "$t" "$(peak_kb "$dunar" "$work/tiny.exe" -V)"

# The WebAssembly build under Node: the page's module testing the four large archives (web/dunar_node.js),
# against the native executable. The runner reads the file from disk a megabyte at a time as the run
# goes. Shown apart: Node's own start (`node -e 0`, the floor no module can go under), Node's
# start with the module's (a program file of one tiny entry), and the copy of the whole file into the
# module's memory that the page makes before a run (timed inside Node by the runner's --copy mode; not part
# of the runs timed here). "wasm x" is the whole run over the native one; "run x" takes the start-up off.
# Last, the four files tested as the page tests them (bench/page_runs.js): one module, file after file.
if command -v emcc >/dev/null && command -v node >/dev/null; then
  NODE_PATH=/usr/share/nodejs cmake --preset wasm >/dev/null
  NODE_PATH=/usr/share/nodejs cmake --build --preset wasm -j2 --target dunar_web >/dev/null
  # Extra CA certificates named in the environment are parsed at every Node start (about 40 ms on the test
  # machine), whether or not the program ever opens a TLS connection; the runner never does.
  unset NODE_EXTRA_CA_CERTS
  node_run() { node --no-experimental-fetch "$root/web/dunar_node.js" "$@"; }
  # Seconds the runner's --copy mode takes to read a file whole into the module (the median of $runs runs).
  copy_time() {
    for ((i = 0; i < runs; i++)); do
      DUNAR_NODE_TIMES=1 node_run --copy "$1" -T 2>&1 >/dev/null | sed -n 's/^dunar_node: read [0-9]* bytes in \([0-9.]*\) ms.*/\1/p'
    done | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)] / 1000}'
  }
  if [ ! -s "$work/one.exe" ]; then
    printf 'x' >"$work/one.dat"
    "$tool" exe 2 "$work/one.dat" - "$work/one.exe"
  fi
  read -r bare _ <<<"$(median node -e 0)"
  read -r start _ <<<"$(median node_run "$work/one.exe" -T)"
  printf '\nWebAssembly (Node %s), -T; start-up: Node alone %.3f s, Node and the module %.3f s\n' \
    "$(node --version)" "$bare" "$start"
  printf '%-10s %9s %9s %9s %9s %9s\n' method "wasm s" "copy s" "native s" "wasm x" "run x"
  wasm_total=0 native_total=0 copy_total=0
  for m in stored squeezed crunched squashed; do
    read -r w _ n _ <<<"$(median_pair node --no-experimental-fetch "$root/web/dunar_node.js" "$work/$m.exe" -T \
      -- "$dunar" "$work/$m.exe" -T)"
    c=$(copy_time "$work/$m.exe")
    printf '%-10s %9.3f %9.3f %9.3f %9.2f %9.2f\n' "$m" "$w" "$c" "$n" "$(echo "$w / $n" | bc -l)" \
      "$(echo "($w - $start) / $n" | bc -l)"
    wasm_total=$(echo "$wasm_total + $w" | bc -l)
    native_total=$(echo "$native_total + $n" | bc -l)
    copy_total=$(echo "$copy_total + $c" | bc -l)
  done
  printf 'all four: WebAssembly %.3f s, native %.3f s: %.2f x native, %.2f x with start-up off (the page copies %.3f s more)\n' \
    "$wasm_total" "$native_total" "$(echo "$wasm_total / $native_total" | bc -l)" \
    "$(echo "($wasm_total - 4 * $start) / $native_total" | bc -l)" "$copy_total"
  # The page starts the module once and tests file after file in it, each first copied whole into the module's
  # memory: the same four files so, in one Node process, in turn with the native executable testing the four.
  four=("$work"/{stored,squeezed,crunched,squashed}.exe)
  page=() native_four=()
  for ((i = 0; i < runs; i++)); do
    read -r pw _ <<<"$(time_once node --no-experimental-fetch "$root/bench/page_runs.js" "${four[@]}")"
    page+=("$pw")
    read -r nw _ <<<"$(time_once sh -c 'for f; do "$0" "$f" -T; done' "$dunar" "${four[@]}")"
    native_four+=("$nw")
  done
  pw=$(printf '%s\n' "${page[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  nw=$(printf '%s\n' "${native_four[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf 'as the page: one module testing the four in turn, copies included: %.3f s, native %.3f s: %.2f x native\n' \
    "$pw" "$nw" "$(echo "$pw / $nw" | bc -l)"
else
  printf '\nWebAssembly line skipped: emcc or node not found\n'
fi
