#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it. With no deployment
# configured (TENURIST_DEPLOYMENT unset) the local stand-in services are started
# on loopback first and stopped again when the window closes; they keep their
# data between runs in a folder beside the program's own data.
#
#   bash scripts/run.sh            # the local services find what earlier runs left
#   bash scripts/run.sh --fresh    # they start over from their seed data
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=0
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=1 ;;
    *) echo "usage: bash scripts/run.sh [--fresh]" >&2; exit 2 ;;
  esac
done
if [ "$fresh" = 1 ] && [ -n "${TENURIST_DEPLOYMENT:-}" ]; then
  echo "--fresh starts the local services over; with a deployment (TENURIST_DEPLOYMENT) none are started" >&2
  exit 2
fi
bash scripts/install-deps.sh
# Against the local services the page asks for tiles with the tile stand-in's
# own token; a real deployment brings its token in the environment.
if [ -z "${TENURIST_DEPLOYMENT:-}" ]; then
  export TENURIST_TILE_TOKEN="${TENURIST_TILE_TOKEN:-standin-tile-token}"
fi
build_dir="${TENURIST_BUILD_DIR:-build}"

# The services start while the program builds; the program waits for them.
if [ -z "${TENURIST_DEPLOYMENT:-}" ]; then
  # The program keeps its own data in $XDG_DATA_HOME/com.quarvo.vqz (an
  # absolute XDG_DATA_HOME only, else ~/.local/share); the services keep theirs
  # in a folder of their own inside it.
  data_home="${XDG_DATA_HOME:-}"
  [[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
  data_dir="$data_home/com.quarvo.vqz/local-services"
  if [ "$fresh" = 1 ] && [ -e "$data_dir" ]; then
    rm -rf -- "$data_dir"
    echo "The local services start over: removed $data_dir"
  fi
  echo "The local services keep their data in $data_dir (start over with: bash scripts/run.sh --fresh)"
  run_dir="$(mktemp -d "${TMPDIR:-/tmp}/tenurist-standins.XXXXXX")"
  node standins/start.mjs --run-dir "$run_dir" --data-dir "$data_dir" &
  standins_pid=$!
  trap 'kill "$standins_pid" 2>/dev/null || true; wait "$standins_pid" 2>/dev/null || true; rm -rf "$run_dir"' EXIT
fi

# Only what the program needs; the test command builds the tests and the rest.
TENURIST_BUILD_TARGET=program bash scripts/build.sh

if [ -z "${TENURIST_DEPLOYMENT:-}" ]; then
  for _ in $(seq 1 1200); do
    [ -s "$run_dir/env.sh" ] && break
    kill -0 "$standins_pid" 2>/dev/null || { echo "the local stand-in services did not start" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$run_dir/env.sh" ] || { echo "the local stand-in services did not start in time" >&2; exit 1; }
  # shellcheck disable=SC1091
  source "$run_dir/env.sh"
  echo "Local services are up. Log in with phone ${TENURIST_TEST_PHONE:-13800000000} and SMS code ${TENURIST_TEST_CODE:-123456}."
fi

# A root session without a display gets a virtual one; Chromium refuses its
# sandbox as root, so it is turned off only in that case.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec_prefix=(xvfb-run -a -s "-screen 0 1600x1000x24")
  echo "No display found: the window runs on a virtual display (xvfb-run)." >&2
else
  exec_prefix=()
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---ignore-gpu-blocklist}"
"${exec_prefix[@]}" "$build_dir/bin/tenurist"
