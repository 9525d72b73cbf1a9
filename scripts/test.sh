#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the C++ unit
# tests, the native library's tests, the front end's unit and browser tests and
# the end-to-end tests of the real program under Xvfb. All of them run under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
TENURIST_FORCE_INSTALL=1 bash scripts/install-deps.sh
bash scripts/build.sh
echo "Installed and built in $((SECONDS / 60)) min $((SECONDS % 60)) s; ctest gives the tests' time."
build_dir="${TENURIST_BUILD_DIR:-build}"
# Browser and end-to-end tests each run a web engine that renders in software;
# more than two or three of them at once starve each other's timers, so the run
# keeps to at most six parallel slots (each of those tests counts two).
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6
# Every test has its hang limit (cmake/TestLimits.cmake); this one is for a test
# that would come without.
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 1800 "$@"
