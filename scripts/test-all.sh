#!/usr/bin/env bash
# Sets up and builds everything (scripts/setup.sh), then runs every test suite through ctest: host units, page
# units (`npm test`) and the end-to-end tests under a private Xvfb. ctest's summary closes the output; the exit
# status is non-zero when any suite fails.
#
# LORVEX_CTEST_ARGS adds ctest options, e.g. LORVEX_CTEST_ARGS="-R e2e" for one suite.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here/.."
build_dir=${LORVEX_BUILD_DIR:-build}
"$here/setup.sh"

for suite in pages e2e; do
  if ! ctest --test-dir "$build_dir" -N -R "^$suite\$" | grep -q 'Total Tests: 1'; then
    echo "test-all: ctest does not list the '$suite' suite (tests/e2e/CMakeLists.txt)" >&2
    exit 1
  fi
done
# shellcheck disable=SC2086
exec ctest --test-dir "$build_dir" --output-on-failure --timeout 1800 -j "${LORVEX_JOBS:-$(nproc)}" ${LORVEX_CTEST_ARGS:-}
