#!/usr/bin/env bash
# CI for the other C++ library: the executable and every test built with
# clang++ -stdlib=libc++ (LLVM's library, as on macOS; GoogleTest built with
# it from Debian's sources), the POSIX host layer compiled without GNU
# extensions declared, and the whole suite run.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v clang++ >/dev/null || need+=(clang)
[ -f /usr/lib/llvm-14/include/c++/v1/vector ] || [ -d /usr/include/c++/v1 ] || need+=(libc++-dev)
[ -f /usr/lib/llvm-14/lib/libc++abi.so ] || [ -f /usr/lib/x86_64-linux-gnu/libc++abi.so ] || need+=(libc++abi-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v compress >/dev/null || need+=(ncompress)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

cmake --preset libcxx >/dev/null
cmake --build --preset libcxx -j2
ctest --preset libcxx
# The executable runs on libc++, not on GCC's library.
libraries=$(ldd build/libcxx/dunar)
grep -q 'libc++' <<<"$libraries" || { echo "libcxx: dunar is not linked with libc++" >&2; exit 1; }
if grep -q 'libstdc++' <<<"$libraries"; then
  echo "libcxx: dunar is linked with libstdc++" >&2
  exit 1
fi
echo "libcxx: dunar and every test built with clang++ -stdlib=libc++ and passed"
