#!/usr/bin/env bash
# CI for Windows: dunar.exe cross-compiled with MinGW-w64 and tested under
# Wine. Installs what a fresh machine lacks, builds the windows preset (the
# executable and every test, GoogleTest built for the target), runs the
# tests under Wine with a Wine prefix of its own in the build tree, compares
# dunar.exe with the Linux executable on the sample (standard output bytes,
# files, dates), and makes and checks the release zip.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(mingw-w64)
command -v wine >/dev/null || need+=(wine)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v groff >/dev/null || need+=(groff-base)
command -v unzip >/dev/null || need+=(unzip)
command -v script >/dev/null || need+=(bsdutils)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# Wine: a prefix of its own, made once (the slow part of Wine's first start),
# no debugging output, one server kept running for the whole stage. Wine's
# own processes (services, the desktop) start here, apart from the tests:
# started by a test, they would hold its output pipe open while they run.
export WINEPREFIX=$root/build/windows/wineprefix
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init </dev/null >"$WINEPREFIX.log" 2>&1 || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "windows: wineboot made no Wine prefix:" >&2; cat "$WINEPREFIX.log" >&2; exit 1; }
fi
wineserver -p 600 || true  # a server of this prefix may be running already
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot </dev/null >/dev/null 2>&1

# The README's commands.
cmake --preset windows >/dev/null
cmake --build --preset windows -j2
# A test whose process Wine fails to start under load (seen once: a pass in
# 0.01 s turned into a failure with no output) gets one more try.
ctest --preset windows --repeat until-pass:2

# The same sample, the same bytes: dunar.exe under Wine against the Linux
# executable (up to date with the sources: an incremental build).
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release -j2 --target dunar >/dev/null
exe=$root/build/windows/dunar.exe
linux=$root/build/release/dunar
sample=$root/examples/SAMPLE.EXE
cmp_dir=$(mktemp -d)
trap 'rm -rf "$cmp_dir"; wineserver -k >/dev/null 2>&1 || true' EXIT
mkdir -p "$cmp_dir/win/out" "$cmp_dir/linux/out"
for option in -V -T; do
  (cd "$cmp_dir/win" && wine "$exe" "$sample" "$option" >"../win$option")
  (cd "$cmp_dir/linux" && "$linux" "$sample" "$option" >"../linux$option")
  cmp "$cmp_dir/win$option" "$cmp_dir/linux$option"
done
(cd "$cmp_dir/win" && wine "$exe" "$sample" 'out\' >../win-x)
(cd "$cmp_dir/linux" && "$linux" "$sample" out/ >../linux-x)
cmp "$cmp_dir/win-x" "$cmp_dir/linux-x"
diff -r "$cmp_dir/win/out" "$cmp_dir/linux/out"
files=0
for f in "$cmp_dir"/linux/out/*; do
  [ "$(stat -c %Y "$f")" = "$(stat -c %Y "$cmp_dir/win/out/$(basename "$f")")" ] || {
    echo "windows: $(basename "$f") has another date under Wine" >&2
    exit 1
  }
  files=$((files + 1))
done
[ "$files" -eq 5 ] || { echo "windows: expected 5 files from the sample, got $files" >&2; exit 1; }

# A console: Wine gives dunar.exe one on a pseudo-terminal (script(1)). A
# bare archive whose entry ÜBER.TXT holds box-drawing characters in code
# page 437 and whose entry "<ESC>SC.TXT" has an escape in its name; the
# console must show the characters, and the escape as its picture.
printf '%b' '\x1a\x02\x9aBER.TXT\x00\x00\x00\x00\x00\x17\x00\x00\x00!\x17\x00`\xf9\xd7\x17\x00\x00\x00' \
  'Box: \xc9\xcd\xbb \xba\x9a\xba \xc8\xcd\xbc  \x80\xe1\xfd\x0d\x0a' \
  '\x1a\x02\x1bSC.TXT\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00!\x17\x00`\x94\x88\x03\x00\x00\x00e\x0d\x0a\x1a\x00' \
  >"$cmp_dir/HIGH.ARC"
tested=$(cd "$cmp_dir" && "$linux" HIGH.ARC -T)
grep -q 'Ok' <<<"$tested" || { echo "windows: the console check's archive is damaged" >&2; exit 1; }
(cd "$cmp_dir" && timeout 120 script -qec "wine '$exe' HIGH.ARC -C" /dev/null </dev/null >console.out 2>&1) || true
grep -q '╔═╗ ║Ü║ ╚═╝  Çß²' "$cmp_dir/console.out" && grep -q '←SC\.TXT' "$cmp_dir/console.out" || {
  echo "windows: the Wine console did not show the code page's characters:" >&2
  cat -v "$cmp_dir/console.out" >&2
  exit 1
}

# The release zip: dunar.exe, README, licence and manual in one folder.
rm -rf build/windows/zip
(cd build/windows && cpack -B zip >/dev/null)
version=$(sed -n 's/^project(dunar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build/windows/zip/dunar-$version-windows-x86_64.zip
listing=$(unzip -l "$zip")
for f in dunar.exe README.md LICENSE dunar-manual.txt; do
  grep -q " dunar-$version-windows-x86_64/$f\$" <<<"$listing" || { echo "windows: $f is not in $zip" >&2; exit 1; }
done
unzip -q -o "$zip" -d "$cmp_dir/zip"
[ "$(wine "$cmp_dir/zip/dunar-$version-windows-x86_64/dunar.exe" --version)" = "dunar $version" ]
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | grep 'DLL Name')
if grep -viqE 'KERNEL32|msvcrt|WINSPOOL' <<<"$dlls"; then
  echo "windows: dunar.exe needs a DLL beyond the system's:" >&2
  echo "$dlls" >&2
  exit 1
fi
echo "windows: every test passed under Wine; the sample gives the Linux executable's bytes, files and dates"
echo "windows: $(basename "$zip") holds dunar.exe (system DLLs only), README.md, LICENSE and the manual"
