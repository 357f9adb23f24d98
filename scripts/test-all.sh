#!/usr/bin/env bash
# Sets up and builds everything (scripts/setup.sh), then runs every test suite: host units, page units
# (`npm test`) and the end-to-end tests under a private Xvfb. ctest runs last and its summary closes the output;
# the exit status is non-zero when any suite fails.
#
# LORVEX_CTEST_ARGS adds ctest options, e.g. LORVEX_CTEST_ARGS="-R e2e" for one suite.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here/.."
build_dir=${LORVEX_BUILD_DIR:-build}
jobs=${LORVEX_JOBS:-$(nproc)}
"$here/setup.sh"

status=0
# tests/e2e/CMakeLists.txt registers the page and end-to-end suites with ctest; a build tree without them
# gets them run here, before ctest.
if ! ctest --test-dir "$build_dir" -N -R '^e2e$' | grep -q 'Total Tests: 1'; then
  printf '==> page units\n' >&2
  npm test || status=1
  printf '==> end-to-end tests\n' >&2
  LORVEX_BINARY="$PWD/$build_dir/host/lorvex" node --test --test-concurrency=2 --test-reporter=spec tests/e2e/ ||
    status=1
fi
# shellcheck disable=SC2086
ctest --test-dir "$build_dir" --output-on-failure --timeout 1800 -j "$jobs" ${LORVEX_CTEST_ARGS:-} || status=1
exit "$status"
