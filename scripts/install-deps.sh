#!/usr/bin/env bash
# Installs what building, running and testing Zantrix needs on Debian 12. Idempotent: a
# machine that has everything is left alone and nothing is downloaded.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev clang-format
  qt6-base-dev libgl-dev
  libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core
  pciutils
  desktop-file-utils dpkg-dev file fakeroot lintian x11-utils
  # A test runs the program under the debugger.
  gdb
  # The recorder filter: appsrc and video conversion (base), VP8 and Matroska (good), and
  # gst-launch-1.0 (tools) and gst-discoverer-1.0 (base-apps) for its tests and benchmark.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools gstreamer1.0-plugins-base-apps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then as_root=(sudo); else
    echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
