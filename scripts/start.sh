#!/usr/bin/env bash
# Installs, builds and starts Tivoro.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/tivoro "$@"
