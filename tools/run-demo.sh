#!/bin/sh
# Installs the dependencies, builds swcenter and runs it on its demo setup:
# a program directory of its own in build/demo with a catalogue made from
# this machine's APT lists, a private system bus when none runs, Xvfb when
# there is no display. Usage: tools/run-demo.sh [keyword | -hidden]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
demo=$build/demo
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

mkdir -p "$demo"
cp -a "$build/program/." "$demo/"
if [ -x "$build/tools/swcenter-catalogue" ]; then
  "$build/tools/swcenter-catalogue" --from-apt "$demo" || echo "demo: no catalogue from APT lists" >&2
fi

cleanup=""
trap 'for p in $cleanup; do kill "$p" 2>/dev/null || true; done' EXIT INT TERM
if [ -z "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] && [ ! -S /run/dbus/system_bus_socket ]; then
  busdir=$(mktemp -d)
  sed -e "s#@SOCKET@#$busdir/system_bus_socket#" -e "s#@SERVICEDIRS@##" \
    "$top/tests/support/system-bus.conf.in" > "$busdir/bus.conf"
  buspid=$(dbus-daemon --config-file="$busdir/bus.conf" --fork --print-pid=1)
  cleanup="$cleanup $buspid"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$busdir/system_bus_socket"
  echo "demo: private system bus at $DBUS_SYSTEM_BUS_ADDRESS"
  # The helper service on that bus: its test build, which takes its list
  # files and script folder from the environment, so the demo's source box
  # and shortcuts work without touching /etc/apt. A polkit stand-in allows
  # its actions.
  helperdir=$(mktemp -d)
  /usr/bin/python3 -m dbusmock --system --template "$top/tests/support/polkitd_stepwise.py" >/dev/null 2>&1 &
  cleanup="$cleanup $!"
  tries=0
  until dbus-send --system --print-reply --dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority \
          org.freedesktop.DBus.Mock.SetAllowed array:string:org.polkit.orbsoftwarecenter.repoManage,org.polkit.orbsoftwarecenter.shortcut,org.polkit.orbsoftwarecenter.init,org.polkit.orbsoftwarecenter.machineInfo \
          >/dev/null 2>&1 || [ "$tries" -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  mkdir -p "$helperdir/scripts" "$helperdir/sources.list.d"
  for script in init.sh removeAptlist.sh shortcut.sh rmshortcut.sh shortcut-common.sh; do
    install -m 755 "$top/program/files/$script" "$helperdir/scripts/$script"
  done
  SWC_HELPERD_NETWORK_LIST="$helperdir/sources.list.d/network.list" \
  SWC_HELPERD_LOCAL_LIST="$helperdir/sources.list.d/local.list" \
  SWC_HELPERD_DISK_DEVICE="$helperdir/sda" \
  SWC_HELPERD_SCRIPT_DIR="$helperdir/scripts" \
  SWC_APT_SOURCES_DIR="$helperdir/sources.list.d" \
    "$build/helperd/swcenter-helperd-test" &
  cleanup="$cleanup $!"
  # The program reads the local list the demo's helper writes.
  export SWC_LOCAL_SOURCE_LIST="$helperdir/sources.list.d/local.list"
  export SWC_APT_SOURCES_DIR="$helperdir/sources.list.d"
  tries=0
  until dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
          string:org.polkit.orbsoftwarecenter >/dev/null 2>&1 || [ "$tries" -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ "$tries" -ge 100 ]; then
    echo "demo: the helper service did not start; the source box and shortcuts will not work" >&2
  else
    echo "demo: helper service (test build) on the private bus; its source lists in $helperdir/sources.list.d"
  fi
fi
if [ -z "${DISPLAY:-}" ]; then
  # -displayfd: Xvfb picks a free display and prints its number once it
  # accepts clients, so neither a taken number nor a slow start matters.
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  cleanup="$cleanup $!"
  tries=0
  while [ ! -s "$displayfile" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  [ -s "$displayfile" ] || { echo "demo: Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(tr -d '[:space:]' < "$displayfile")
  export DISPLAY
  rm -f "$displayfile"
  echo "demo: no display; running on Xvfb $DISPLAY"
fi
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# The connectivity watch needs a probe host and the program a publishing
# server: unless the caller names real ones (SWC_SERVER_ORIGIN,
# SWC_PROBE_HOST, SWC_PROBE_PORT) or sets the status by hand
# (SWCENTER_DEMO_STATUS), the stand-in of the tests serves both on
# loopback, so the window goes online the way it does on a real network.
if [ -z "${SWCENTER_DEMO_STATUS:-}" ] && [ -z "${SWC_PROBE_HOST:-}" ]; then
  standin=$(mktemp -d)
  mkfifo "$standin/commands"
  /usr/bin/python3 "$top/tests/support/publishing_server.py" < "$standin/commands" > "$standin/out" &
  cleanup="$cleanup $!"
  exec 4>"$standin/commands"   # held open: the stand-in runs until this script ends
  tries=0
  while ! grep -q '^PORTS ' "$standin/out" 2>/dev/null && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  set -- $(head -n 1 "$standin/out") "$@"
  if [ "$1" = PORTS ]; then
    export SWC_SERVER_ORIGIN="http://127.0.0.1:$2" SWC_PROBE_HOST=127.0.0.1 SWC_PROBE_PORT="$3"
    echo "demo: stand-in publishing server at $SWC_SERVER_ORIGIN, probe port $SWC_PROBE_PORT"
    shift 3
  else
    echo "demo: the stand-in publishing server did not start; the window stays offline" >&2
  fi
fi
"$demo/swcenter" "$@"
