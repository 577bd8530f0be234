#!/usr/bin/env bash
# Installs every Debian package the program and its tests need. The README's commands and CI both call
# this one script, so the list lives in one place.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qttools5-dev qttools5-dev-tools qtwebengine5-dev libqt5x11extras5-dev libx11-dev libxtst-dev
  libgoogle-glog-dev libcurl4-openssl-dev rapidjson-dev
  ffmpeg
  openssl python3 locales ca-certificates libnss3-tools dbus-daemon
  xvfb xauth imagemagick openbox
  fonts-wqy-microhei qttranslations5-l10n xdg-utils
  dpkg-dev lintian desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}"
