#!/usr/bin/env bash
# Installs what building Quorvil needs on Debian, when it is missing.
set -euo pipefail
# The tests that drive the real windows need an X server, a window manager,
# a notification area, and tools that press keys, click and read the screen;
# the sanitizer build uses clang; lld links; the install test validates desktop files.
packages=(cmake ninja-build g++ clang libclang-rt-dev qt6-base-dev qt6-base-dev-tools libgl-dev
          zlib1g-dev libxcb1-dev xvfb xdotool openbox trayer x11-utils x11-apps xclip desktop-file-utils
          appstream clang-format lld
          qt6-httpserver-dev qt6-websockets-dev chromium systemd)
# The web page's browser test runs puppeteer-core on Node.js (18 or later).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# puppeteer-core for the browser test, exactly as tests/web/package-lock.json
# pins it, in the build folder the test runs it from; the sanitizer build
# shares it.
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/build/webtest
mkdir -p "$web" "$root/build-asan/webtest"
if ! cmp -s "$root/tests/web/package-lock.json" "$web/.installed-lock.json" ||
   [[ ! -d $web/node_modules/puppeteer-core ]]; then
  cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$web/"
  # What the npm cache already holds is taken from it without asking the
  # registry again (the lock file pins every version and its checksum);
  # only what is missing is fetched. Without network, asking would cost
  # minutes of retries.
  (cd "$web" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
  cp "$root/tests/web/package-lock.json" "$web/.installed-lock.json"
fi
ln -sfn "$web/node_modules" "$root/build-asan/webtest/node_modules"
