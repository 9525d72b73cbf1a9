#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12:
# Debian packages, then the npm packages of each front-end and service folder
# from their committed lock files.
set -euo pipefail
cd "$(dirname "$0")/.."

# The run command calls this on every start: when nothing it looks at changed
# since it last went through (the Debian package database, Node.js, this script,
# the package files and the installs' own stamps), one hash of those ends it.
state() {
  { stat -L -c '%n %s %Y' /var/lib/dpkg/status "$(command -v node || echo /nonexistent)" 2>/dev/null || true
    cat "$0" web/package.json web/package-lock.json standins/package.json standins/package-lock.json \
      tests/package.json tests/package-lock.json web/node_modules/.tenurist-install.sha256 \
      standins/node_modules/.tenurist-install.sha256 tests/node_modules/.tenurist-install.sha256 2>/dev/null || true
  } | sha256sum | cut -d' ' -f1
}
done_stamp=.cache/install-deps.sha256
if [ "${TENURIST_FORCE_INSTALL:-0}" != 1 ] && [ -f "$done_stamp" ] && [ "$(cat "$done_stamp")" = "$(state)" ]; then
  exit 0
fi

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libbrotli-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  libgeos-dev libgdal-dev gdal-bin libproj-dev proj-data libcurl4-openssl-dev libssl-dev
  clang libclang-rt-14-dev python3-shapely
  xvfb xauth x11-utils chromium fonts-noto-cjk locales qt6-translations-l10n
)
# One query for the whole list: a query per package costs seconds on a busy machine.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  [ "$status" = "install ok installed" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# `node --version` answers without starting the script engine ("v20.20.2").
node_version="$(node --version 2>/dev/null || true)"
node_major="${node_version#v}"
node_major="${node_major%%.*}"
if ! [[ "$node_major" =~ ^[0-9]+$ ]] || [ "$node_major" -lt 20 ]; then
  echo "Node.js 20 or newer is needed (the machine's nodejs)" >&2
  exit 1
fi

# npm ci wipes and reinstalls node_modules, which takes a minute; it runs only when
# the lock file, the package list or Node.js changed since the last install
# (a stamp inside node_modules records them), or always with TENURIST_FORCE_INSTALL=1.
for dir in web standins tests; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.tenurist-install.sha256"
  wanted="$(cd "$dir" && { echo "$node_version"; cat package.json package-lock.json; } | sha256sum | cut -d' ' -f1)"
  if [ "${TENURIST_FORCE_INSTALL:-0}" != 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    continue
  fi
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$wanted" > "$stamp"
done
mkdir -p "$(dirname "$done_stamp")"
state > "$done_stamp"
