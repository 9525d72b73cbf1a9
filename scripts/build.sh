#!/usr/bin/env bash
# Configures and builds the whole project (host, native library, front end, tests)
# into ./build (or $TENURIST_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TENURIST_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
