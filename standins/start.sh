#!/usr/bin/env bash
# Starts the local stand-in services; see start.mjs. Arguments pass through
# (--run-dir DIR, --free-ports). Stops them all on Ctrl-C or SIGTERM.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -d "$here/node_modules" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
exec node "$here/start.mjs" "$@"
