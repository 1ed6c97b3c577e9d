#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Run as root on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libasio-dev libssl-dev libgtest-dev
  libgtk2.0-dev
  python3 iproute2
  clang libclang-rt-14-dev
  xvfb imagemagick x11-utils
  xdotool python3-pyatspi libatk-adaptor dbus-x11
  g++-mingw-w64-x86-64-posix googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi
