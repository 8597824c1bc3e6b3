#!/usr/bin/env bash
# Installs, builds and runs every test: host unit tests (CTest), page tests (Vitest)
# and end-to-end tests of the real program under Xvfb; then the host tests and
# the hostile run again in a build with AddressSanitizer and UBSan (build-sanitize/).
#   scripts/test.sh             everything
#   scripts/test.sh --sanitize  only the sanitizer build and its runs
set -uo pipefail
cd "$(dirname "$0")/.."

sanitize_only=0
[ "${1:-}" = "--sanitize" ] && sanitize_only=1

scripts/setup.sh --with-tests || exit 1

status=0
run() {
  echo
  echo "==== $1"
  shift
  "$@" || status=1
}

# Any report ends the run that made it; leaks are not looked for (the program
# ends with _Exit, and GTK keeps its caches to the end).
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
sanitized() {
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIVORO_SANITIZE=ON >/dev/null || return 1
  local started=$SECONDS
  cmake --build build-sanitize -j"$(nproc)" || return 1
  echo "sanitizer build: $((SECONDS - started)) s"
  started=$SECONDS
  run "host unit tests (ASan+UBSan)" ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" --timeout 600
  if [ -x tests/e2e/run.sh ]; then
    run "hostile run (ASan+UBSan)" env TIVORO_BIN="$PWD/build-sanitize/tivoro" TIVORO_E2E_ONLY=stress.test.js tests/e2e/run.sh
  fi
  echo "sanitizer tests: $((SECONDS - started)) s"
}

if [ $sanitize_only = 1 ]; then
  sanitized || status=1
  exit $status
fi

scripts/build.sh || exit 1

run "page typecheck" bash -c 'cd ui && npx tsc --noEmit -p tsconfig.json'
run "host unit tests" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
run "page unit tests" bash -c 'cd ui && npx vitest run'
if [ -x tests/e2e/run.sh ]; then
  run "end-to-end tests" env TIVORO_BIN="$PWD/build/tivoro" tests/e2e/run.sh
fi
sanitized || status=1

exit $status
