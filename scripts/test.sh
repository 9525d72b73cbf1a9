#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the C++ unit
# tests, the native library's tests, the front end's unit and browser tests and
# the end-to-end tests of the real program under Xvfb. All of them run under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
TENURIST_FORCE_INSTALL=1 bash scripts/install-deps.sh
bash scripts/build.sh
build_dir="${TENURIST_BUILD_DIR:-build}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 1500 "$@"
