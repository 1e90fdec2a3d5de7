#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and quiet when all is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qtbase5-dev libqt5opengl5-dev qtmultimedia5-dev libqt5multimedia5-plugins
  libqwt-qt5-dev qt5-style-plugins
  libpcl-dev libeigen3-dev libboost-dev libcminpack-dev
  libtbb-dev libfreeimage-dev libglew-dev libglu1-mesa-dev
  libopenni-dev openni-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth mesa-utils libgl1-mesa-dri
  # Arial-metric sans (Nimbus Sans): fontconfig's stand-in for the views' "Arial" labels
  fonts-urw-base35
  # the README screenshot of depthcapture (scripts/screenshot-depthcapture.sh)
  imagemagick
  # a window manager that frames the main windows in the screen-fit tests, and the X client
  # library the tests ask the server with
  openbox libxcb1-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
