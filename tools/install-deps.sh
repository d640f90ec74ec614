#!/bin/sh
# Installs what building, running and testing swcenter needs on Debian 12.
# Run as root. Safe to run again: apt-get skips what is already there.
set -eu
export DEBIAN_FRONTEND=noninteractive
PACKAGES="cmake g++ make pkg-config \
  qtbase5-dev libqt5webkit5-dev libqt5sql5-sqlite qtscript5-dev \
  libapt-pkg-dev libdbus-glib-1-dev libdbus-1-dev libglib2.0-dev \
  libpolkit-gobject-1-dev libqt5svg5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n desktop-file-utils appstream libappstream-dev libarchive-dev libicu-dev \
  dbus dbus-x11 python3 python3-apt python3-dbusmock python3-dbus python3-gi xvfb xauth trayer \
  xdotool xdg-utils iproute2 dpkg-dev apt-utils gnupg gpgv util-linux sqlite3 libsqlite3-dev fonts-wqy-zenhei \
  node-vue clang libclang-rt-14-dev \
  debhelper lintian mmdebstrap pkexec polkitd"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root to install:$missing" >&2
  exit 1
fi
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
