#!/usr/bin/env bash
# Runs the end-to-end tests against an already built program: TIVORO_BIN=/path/to/tivoro tests/e2e/run.sh
# Screenshots and the logs of every process go to tests/e2e/artifacts/.
set -uo pipefail
cd "$(dirname "$0")"

if [ -z "${TIVORO_BIN:-}" ] || [ ! -x "$TIVORO_BIN" ]; then
  echo "TIVORO_BIN must name the built program (got '${TIVORO_BIN:-}')" >&2
  exit 2
fi
TIVORO_BIN="$(realpath "$TIVORO_BIN")"
export TIVORO_BIN

for tool in Xvfb openbox dbus-daemon dbus-send gnome-keyring-daemon WebKitWebDriver xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh --with-tests" >&2; exit 2; }
done

if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error || exit 1
fi

rm -rf artifacts
mkdir -p artifacts
# One program at a time: each file starts its own desktop, and CI has two cores.
# TIVORO_E2E_ONLY=<file> runs one file of tests/ (the sanitizer build runs the hostile run alone).
exec timeout --kill-after=15 2700 node --test --test-concurrency=1 --test-timeout=180000 "tests/${TIVORO_E2E_ONLY:-}"
