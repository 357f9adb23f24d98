#!/usr/bin/env bash
# Installs what the build and the tests need and builds Lorvex: Debian packages (only when one is missing),
# npm packages (only when the lock file changed), the pages, then the host. Safe to run again: each step skips
# work that is already done.
#
#   scripts/setup.sh            everything, with the test suites
#   scripts/setup.sh --app      only what running the app needs (the `lorvex` target)
#
# LORVEX_BUILD_DIR picks the build folder (default: build). LORVEX_JOBS the build parallelism (default: nproc).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build_dir=$(realpath -m "${LORVEX_BUILD_DIR:-build}")
jobs=${LORVEX_JOBS:-$(nproc)}
target=all
[[ "${1:-}" == "--app" ]] && target=lorvex

say() { printf '==> %s\n' "$*" >&2; }

# --- Debian packages -------------------------------------------------------------------------------------------
packages=(
  # build
  cmake g++ make pkg-config git ca-certificates
  libwebkit2gtk-4.1-dev libgtk-3-dev nlohmann-json3-dev libbrotli-dev libsodium-dev libcurl4-openssl-dev
  libpcre2-dev libasio-dev libicu-dev brotli
  # host unit tests
  googletest libgtest-dev libgmock-dev minisign libcpp-httplib-dev libssl-dev
  # end-to-end tests: display, window manager, pointer, clipboard owner, driver, screenshots
  xvfb xauth openbox x11-utils xdotool wmctrl xclip webkit2gtk-driver imagemagick dbus dbus-x11
  # running: fonts with the glyphs of the interface languages (Latin, Japanese, Thai)
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk fonts-thai-tlwg-ttf
  # benchmarks: the reference parser the side-by-side benchmark compares with
  cmark-gfm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js comes from Debian only when there is none: a newer one installed another way must not be replaced.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  say "installing Debian packages: ${missing[*]}"
  sudo=()
  if [[ $(id -u) != 0 ]]; then
    command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- Node.js ---------------------------------------------------------------------------------------------------
node_version=$(node --version | sed 's/^v//')
if ! node -e '
  const [a, b] = process.argv[1].split(".").map(Number);
  process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1);' "$node_version"; then
  cat >&2 <<EOF
setup: Node.js $node_version is too old; the page build needs Node.js 20.19 or newer (Debian 12's own
nodejs package is 18). Install Node.js 20.19+ with npm first (see README.md, "Node.js"), then run this again.
EOF
  exit 1
fi

# --- npm packages ----------------------------------------------------------------------------------------------
# npm ci wipes node_modules: skip it when the installed tree is newer than the lock file, and never run it
# through a linked node_modules (a shared tree of another checkout).
if [[ -L node_modules ]]; then
  say "node_modules is a link: leaving it as it is"
elif [[ -f node_modules/.package-lock.json && node_modules/.package-lock.json -nt package-lock.json \
        && node_modules/.package-lock.json -nt package.json ]]; then
  say "npm packages up to date"
else
  say "npm ci"
  npm ci --no-audit --no-fund
fi

# --- pages -----------------------------------------------------------------------------------------------------
mkdir -p "$build_dir"
stamp=$build_dir/.pages-built
if [[ -f $stamp && -d dist ]] && [[ -z $(find src scripts/build-pages.mjs package.json \
      package-lock.json -newer "$stamp" -print -quit 2>/dev/null) ]]; then
  say "pages up to date"
else
  say "npm run build"
  rm -f "$stamp"
  npm run build
  touch "$stamp"
fi

# --- host ------------------------------------------------------------------------------------------------------
# The page and end-to-end suites are ctest entries (tests/e2e/CMakeLists.txt); when the root does not add that
# folder itself, it is included after project() so that one ctest run still covers every suite.
suites=()
grep -Eq '^[[:space:]]*add_subdirectory\([[:space:]]*tests/e2e[[:space:]]*\)' CMakeLists.txt ||
  suites=(-DCMAKE_PROJECT_INCLUDE="$root/tests/e2e/CMakeLists.txt")
cache=$build_dir/CMakeCache.txt
if [[ ! -f $cache ]]; then
  say "cmake configure ($build_dir)"
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DLORVEX_TESTS=ON "${suites[@]}"
else
  # "-" stands for no entry at all (an empty entry is not the same: CMake takes it as a path).
  injected=$(sed -n 's/^CMAKE_PROJECT_INCLUDE:[A-Z]*=/=/p' "$cache")
  injected=${injected:--}
  wanted=${suites[0]:+=$root/tests/e2e/CMakeLists.txt}
  wanted=${wanted:--}
  if [[ $injected != "$wanted" ]]; then
    say "cmake configure ($build_dir: test suites)"
    if [[ $wanted != - ]]; then cmake -S . -B "$build_dir" "${suites[@]}"
    else cmake -S . -B "$build_dir" -UCMAKE_PROJECT_INCLUDE; fi
  fi
fi
say "cmake build (target $target)"
nice cmake --build "$build_dir" --target "$target" -j "$jobs"
say "built $build_dir/host/lorvex"
