#!/usr/bin/env bash
# CI for the page: installs what a fresh machine lacks (Emscripten and the
# node-acorn its optimizer needs, Chromium, Node and npm, the page's npm
# packages from the lock file), builds the WebAssembly preset and the release
# executable, and runs the browser tests (web/tests/) in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v emcc >/dev/null || need+=(emscripten)
[ -d /usr/share/nodejs/acorn ] || need+=(node-acorn)
command -v chromium >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

# Debian's Emscripten runs its JavaScript optimizer under Node with the
# system's acorn.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# The zip library (copied into the page) and puppeteer-core (the tests).
if [ ! -d web/node_modules/puppeteer-core ] || [ ! -d web/node_modules/fflate ]; then
  (cd web && npm ci --no-audit --no-fund)
fi

cmake --preset wasm >/dev/null
cmake --build --preset wasm -j2
# The native executable the tests compare the page with (up to date with the
# sources: an incremental build).
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release -j2 --target dunar

# The module also runs under Node (the benchmark uses that): a quick check.
node --no-experimental-fetch web/dunar_node.js examples/SAMPLE.EXE -T >/dev/null

# One test file at a time: each drives its own Chromium.
node --test --test-concurrency=1 web/tests/
echo "page tests passed; screenshots in build/wasm/screenshots/"
