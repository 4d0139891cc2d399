#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: when everything is
# already installed it only checks and returns.
set -euo pipefail

packages=(
  cmake ninja-build git python3
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  g++ googletest libgtest-dev
  clang clang-format libclang-rt-14-dev
  wine wine64 xvfb xauth libgl1-mesa-dri x11-utils
  pulseaudio pulseaudio-utils
  gstreamer1.0-plugins-base
  ffmpeg imagemagick xdotool openssl bc
  glslc mesa-vulkan-drivers libvulkan-dev vulkan-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The MinGW compiler must use the posix thread model (std::thread, std::mutex).
if [ "$(readlink -f "$(command -v x86_64-w64-mingw32-g++)")" != "$(readlink -f /usr/bin/x86_64-w64-mingw32-g++-posix)" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    update-alternatives --set x86_64-w64-mingw32-g++ /usr/bin/x86_64-w64-mingw32-g++-posix >/dev/null
    update-alternatives --set x86_64-w64-mingw32-gcc /usr/bin/x86_64-w64-mingw32-gcc-posix >/dev/null
  fi
fi
