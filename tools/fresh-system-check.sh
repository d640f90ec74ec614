#!/bin/sh
# Checks the package on a fresh Debian 12: builds a minimal root with
# mmdebstrap (from Debian's archive, so it needs the network), installs only
# talsoftcenter there with apt (its declared dependencies must be enough),
# and starts the program in it as a new user on this machine's Xvfb, with
# the root's own system bus. Passes when the main window comes up.
#
#   tools/fresh-system-check.sh [talsoftcenter_*.deb]   (default: build one)
#
# Root only (mmdebstrap, chroot, mounts). Prints the time each step took.
# MIRROR overrides the archive (default http://deb.debian.org/debian).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mirror=${MIRROR:-http://deb.debian.org/debian}
say() { echo "fresh-system-check: $*"; }
now() { date +%s; }
[ "$(id -u)" -eq 0 ] || { say "must run as root" >&2; exit 1; }

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$("$top/tools/build-deb.sh")
fi
[ -f "$deb" ] || { say "no package at $deb" >&2; exit 1; }

work=$(mktemp -d /tmp/swc-fresh.XXXXXX)
root=$work/root
xvfbpid=""
programpid=""
cleanup() {
  [ -n "$programpid" ] && kill "$programpid" 2>/dev/null
  # Whatever still runs inside the root (the program, its bus) ends first.
  for p in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$p/root" 2>/dev/null)" = "$root" ] && kill "$p" 2>/dev/null
  done
  sleep 1
  for m in tmp/.X11-unix dev/pts dev proc; do umount "$root/$m" 2>/dev/null || true; done
  [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

t=$(now)
cp "$deb" "$work/talsoftcenter.deb"
mmdebstrap --variant=minbase --mode=root \
  --customize-hook="copy-in $work/talsoftcenter.deb /tmp" \
  --customize-hook='chroot "$1" sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/talsoftcenter.deb && rm /tmp/talsoftcenter.deb"' \
  bookworm "$root" "$mirror" >"$work/mmdebstrap.log" 2>&1 || {
  tail -n 40 "$work/mmdebstrap.log" >&2
  say "FAIL: the fresh root or the package installation failed" >&2
  exit 1
}
say "fresh root with the package: $(($(now) - t)) s ($(du -sm "$root" | cut -f1) MB)"
chroot "$root" dpkg-query -W -f='${Status}\n' talsoftcenter | grep -q 'install ok installed' || {
  say "FAIL: talsoftcenter is not installed in the fresh root" >&2
  exit 1
}
entries=$(chroot "$root" sh -c 'test -f /var/lib/swcenter/softwarecenter2.db && echo yes || echo no')
say "system catalogue built by postinst: $entries"

# The program's display comes from this machine; its system bus is the
# root's own dbus-daemon.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfbpid=$!
tries=0
while [ ! -s "$work/display" ] && [ "$tries" -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
display=:$(tr -d '[:space:]' <"$work/display")
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
chroot "$root" sh -c 'mkdir -p /run/dbus && dbus-daemon --system --fork'
chroot "$root" useradd --create-home --shell /bin/sh fresh
t=$(now)
chroot "$root" runuser -u fresh -- env HOME=/home/fresh DISPLAY="$display" XDG_RUNTIME_DIR=/tmp \
  QT_XCB_GL_INTEGRATION=none SWCENTER_DEMO_STATUS=0 /usr/bin/swcenter >"$work/program.log" 2>&1 &
programpid=$!
found=""
tries=0
while [ -z "$found" ] && [ "$tries" -lt 600 ]; do
  for win in $(DISPLAY=$display xdotool search --onlyvisible --class swcenter 2>/dev/null); do
    [ "$(DISPLAY=$display xdotool getwindowname "$win")" = 软件中心 ] || continue
    width=$(DISPLAY=$display xdotool getwindowgeometry "$win" | awk '/Geometry/ { split($2, g, "x"); print g[1] }')
    [ "${width:-0}" -ge 600 ] && found=$win
  done
  kill -0 "$programpid" 2>/dev/null || break
  sleep 0.1
  tries=$((tries + 1))
done
if [ -z "$found" ]; then
  cat "$work/program.log" >&2
  say "FAIL: no main window" >&2
  exit 1
fi
say "first window for a new user: $(($(now) - t)) s"
user_entries=$(chroot "$root" sh -c 'ls /home/fresh/.local/share/swcenter/softwarecenter2.db >/dev/null 2>&1 && echo yes || echo no')
say "the user's data folder holds the catalogue: $user_entries"
say "PASS"
