#!/usr/bin/env bash
# Installs, builds and runs every test: host unit tests (CTest), page tests (Vitest)
# and end-to-end tests of the real program under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --with-tests || exit 1
scripts/build.sh || exit 1

status=0
run() {
  echo
  echo "==== $1"
  shift
  "$@" || status=1
}

run "page typecheck" bash -c 'cd ui && npx tsc --noEmit -p tsconfig.json'
run "host unit tests" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
run "page unit tests" bash -c 'cd ui && npx vitest run'
if [ -x tests/e2e/run.sh ]; then
  run "end-to-end tests" env TIVORO_BIN="$PWD/build/tivoro" tests/e2e/run.sh
fi

exit $status
