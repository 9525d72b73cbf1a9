#!/usr/bin/env bash
# Configures and builds the whole project (host, native library, front end, tests)
# into ./build (or $TENURIST_BUILD_DIR). Arguments are passed to the configure step.
# TENURIST_BUILD_TARGET names one target to build instead of everything (the run
# command builds `program`: the program, its native library and its page).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TENURIST_BUILD_DIR:-build}"

# Configuring takes seconds, so it runs only for a new build folder or when what
# the configure step reads from the environment or the command line changed
# (the tile token only as its hash). Changed CMake files and new sources are
# picked up by the build step itself.
inputs="$(printf '%s\n' "deployment=${TENURIST_DEPLOYMENT:-}" \
  "token=$(printf '%s' "${TENURIST_TILE_TOKEN:-}" | sha256sum | cut -d' ' -f1)" \
  "type=${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "args=$*")"
stamp="$build_dir/.tenurist-configure"
if [ ! -f "$build_dir/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$inputs" ]; then
  rm -f "$stamp"
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@"
  printf '%s\n' "$inputs" > "$stamp"
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target "${TENURIST_BUILD_TARGET:-all}"
