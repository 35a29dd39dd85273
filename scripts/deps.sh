#!/usr/bin/env bash
# Installs, with apt-get, whatever Debian packages the build, the tests and the demo are missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang-format clang-tidy
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-svg-dev libqt6svg6
  libgl-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsodium-dev libcpp-httplib-dev libsqlite3-dev libtorrent-rasterbar-dev
  libboost-dev libssl-dev openssl
  appstream xvfb xauth xdotool xdg-utils libfile-mimeinfo-perl shared-mime-info desktop-file-utils transmission-cli curl
  qtkeychain-qt6-dev transmission-daemon qbittorrent-nox
  fonts-dejavu-core
  libxcb1-dev x11-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
