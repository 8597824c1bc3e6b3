#!/usr/bin/env bash
# Installs what building and testing Tivoro needs on Debian 12: apt packages, then npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

BUILD_PACKAGES=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libboost-dev
  nlohmann-json3-dev libsecret-1-dev libsodium-dev libbrotli-dev
  libgtest-dev libgmock-dev
)
# The real program under a virtual display, driven by WebDriver, with local peers.
TEST_PACKAGES=(
  xvfb openbox dbus dbus-x11 gnome-keyring libsecret-tools webkit2gtk-driver xdotool xclip x11-utils
  openssl python3 python3-oauthlib python3-requests ca-certificates minisign libxml2-utils poppler-utils
  php-cli php-curl libokhttp-java openjdk-17-jdk-headless
)

packages=("${BUILD_PACKAGES[@]}")
if [ "${1:-}" = "--with-tests" ]; then packages+=("${TEST_PACKAGES[@]}"); fi
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "Node.js 20 or newer is needed (found $(node --version))." >&2
  exit 1
fi

(cd ui && npm ci --no-audit --no-fund --loglevel=error)
if [ "${1:-}" = "--with-tests" ]; then
  for dir in tests/peers tests/e2e; do
    if [ -f "$dir/package-lock.json" ]; then (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error); fi
  done
fi
# The converters the import benchmark compares against; never needed by the program or its tests.
if [ "${1:-}" = "--with-bench" ] || [ "${2:-}" = "--with-bench" ]; then
  (cd bench && npm ci --no-audit --no-fund --loglevel=error)
fi
