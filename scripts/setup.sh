#!/usr/bin/env bash
# Installs what building Quorvil needs on Debian, when it is missing.
set -euo pipefail
# The tests that drive the real windows need an X server, a window manager,
# a notification area, and tools that press keys, click and read the screen;
# the sanitizer build uses clang; the install test validates desktop files.
packages=(cmake ninja-build g++ clang libclang-rt-dev qt6-base-dev qt6-base-dev-tools libgl-dev
          zlib1g-dev xvfb xdotool openbox trayer x11-utils x11-apps xclip desktop-file-utils
          appstream clang-format)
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
