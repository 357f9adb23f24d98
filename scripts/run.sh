#!/usr/bin/env bash
# Sets up and builds what is missing (scripts/setup.sh --app), then starts Lorvex on the given files.
#   scripts/run.sh notes.md [more.md ...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(cd "$here/.." && realpath -m "${LORVEX_BUILD_DIR:-build}")
"$here/setup.sh" --app
exec "$build_dir/host/lorvex" "$@"
