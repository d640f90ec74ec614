#!/bin/bash
# Install test of the Debian package talsoftcenter, as root:
#
#   install_test.sh SOURCE-DIR BUILD-DIR
#
# Builds the .deb (tools/build-deb.sh; SWC_INSTALL_TEST_DEB names a ready
# one instead), installs it with "apt-get install ./talsoftcenter_*.deb",
# and runs the installed program as a freshly created user under Xvfb, on a
# private system bus with the polkit stand-in (python3-dbusmock). The bus
# socket is mounted at the system's own path in a mount namespace of this
# test, so pkexec (set-uid, which reads no bus address from the
# environment) asks the stand-in too. Checks: the layout is owned by root
# and not writable by the user, the worker's polkit action names the
# installed worker, the catalogue is built at install and again by the APT
# hook (in the background) after "apt-get update", the window comes up for the new user with
# the real catalogue, an install and a remove from the test's local
# repository go through pkexec, polkit and the root worker, the user's files
# are in the user's data folder and nothing is written under /usr. Then
# "apt-get purge talsoftcenter" must leave no file of the package. The
# package is purged at the end whatever happened, so no other test meets it.
#
# Prints the timings for bench/README.md ("install-test: time ...").
set -euo pipefail

src=${1:?source dir}
build=${2:?build dir}
pkg=talsoftcenter
testpkg=swctest-install-app
say() { echo "install-test: $*"; }
fail() { echo "install-test: FAIL: $*" >&2; exit 1; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (it installs packages and creates a user)"

# Everything below runs in a mount namespace of its own, where /run/dbus is
# a folder of this test.
if [ "${SWC_INSTALL_TEST_IN_NS:-}" != 1 ]; then
  exec env SWC_INSTALL_TEST_IN_NS=1 unshare --mount --propagation private "$0" "$@"
fi

work=$(mktemp -d /tmp/swc-install-test.XXXXXX)
chmod 755 "$work"
user=swcinst$$
pids=()
listfile=/etc/apt/sources.list.d/swc-install-test.list

installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }
purge_all() {
  if dpkg-query -W "$pkg" >/dev/null 2>&1 && [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg")" != "un " ]; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=300 "$pkg" >/dev/null 2>&1 || dpkg --purge "$pkg" >/dev/null 2>&1 || true
  fi
  if dpkg-query -W "$testpkg" >/dev/null 2>&1; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=300 "$testpkg" >/dev/null 2>&1 || dpkg --purge "$testpkg" >/dev/null 2>&1 || true
  fi
}
cleanup() {
  local status=$?
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  if id "$user" >/dev/null 2>&1; then
    for p in $(ps -o pid= -u "$user"); do kill "$p" 2>/dev/null; done
    sleep 1
    for p in $(ps -o pid= -u "$user"); do kill -9 "$p" 2>/dev/null; done
  fi
  [ -n "${helperpid:-}" ] && kill "$helperpid" 2>/dev/null
  purge_all
  rm -f "$listfile" /var/lib/apt/lists/*swc-install-test*
  id "$user" >/dev/null 2>&1 && userdel --remove "$user" >/dev/null 2>&1
  umount /run/dbus 2>/dev/null
  rm -rf "$work"
  if installed "$pkg"; then
    echo "install-test: FAIL: $pkg is still installed after the test" >&2
    status=1
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A real package left by someone else is not ours to remove.
if installed "$pkg"; then
  maintainer=$(dpkg-query -W -f='${Maintainer}' "$pkg")
  [ "$maintainer" = "swcenter tests <tests@localhost>" ] ||
    { trap - EXIT; fail "$pkg ($maintainer) is installed on this machine; the test needs it absent"; }
  dpkg --purge "$pkg" >/dev/null
fi

# ---- the package -----------------------------------------------------------
if [ -n "${SWC_INSTALL_TEST_DEB:-}" ]; then
  deb=$SWC_INSTALL_TEST_DEB
else
  t=$(now)
  deb=$("$src/tools/build-deb.sh" "$build/deb") || fail "the package did not build"
  say "time dpkg-buildpackage $(since "$t") s"
fi
[ -f "$deb" ] || fail "no package at $deb"
say "package $deb ($(stat -c %s "$deb") bytes)"
cp "$deb" "$work/"
deb=$work/$(basename "$deb")

t_install=$(now)
apt-get install -y -q -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log"; fail "apt-get install of the package failed"; }
say "time apt-get install $(since "$t_install") s"
installed "$pkg" || fail "$pkg is not installed after apt-get install"
stamp=$work/after-install
touch "$stamp"
sleep 1
dpkg -L "$pkg" | sort >"$work/package-files"
say "installed size $(dpkg-query -W -f='${Installed-Size}' "$pkg") KiB"

# ---- installed layout ------------------------------------------------------
while read -r f; do
  [ -e "$f" ] || [ -L "$f" ] || continue
  case "$f" in /usr/*|/etc/*) ;; *) continue ;; esac
  [ -L "$f" ] && continue
  owner=$(stat -c %U "$f")
  [ "$owner" = root ] || fail "$f belongs to $owner, not root"
  [ -z "$(find "$f" -maxdepth 0 -perm /022)" ] || fail "$f is writable by group or others ($(stat -c %A "$f"))"
done <"$work/package-files"
for f in /usr/lib/swcenter/swcenter /usr/lib/swcenter/swcenter-helperd /usr/lib/swcenter/apt-get-bash.py \
         /usr/lib/swcenter/swcenter-catalogue /usr/bin/swcenter /etc/swcenter/config.xml \
         /usr/share/applications/swcenter.desktop /usr/share/icons/hicolor/64x64/apps/swcenter.png \
         /usr/share/dbus-1/system-services/org.polkit.orbsoftwarecenter.service \
         /usr/share/polkit-1/actions/org.polkit.orbsoftwarecenter.worker.policy \
         /etc/apt/apt.conf.d/50swcenter-catalogue; do
  [ -e "$f" ] || fail "$f is missing"
done
[ "$(head -n 1 /usr/lib/swcenter/apt-get-bash.py)" = "#!/usr/bin/python3 -I" ] || fail "the worker does not start Debian's python3 in isolated mode"
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/lib/swcenter/apt-get-bash.py</annotate>' \
  /usr/share/polkit-1/actions/org.polkit.orbsoftwarecenter.worker.policy || fail "the worker's polkit action does not name /usr/lib/swcenter/apt-get-bash.py"
dpkg-query -W -f='${Conffiles}\n' "$pkg" | grep -q '^ /etc/swcenter/config.xml ' || fail "/etc/swcenter/config.xml is not a conffile"
[ "$(readlink /usr/lib/swcenter/data/config.xml)" = /etc/swcenter/config.xml ] || fail "data/config.xml does not link to /etc/swcenter/config.xml"
[ -f /usr/lib/swcenter/per-user-data ] || fail "the installed program directory lacks its per-user-data marker"

catalogue_count() { sqlite3 "$1" "select count(*) from isoftware" 2>/dev/null || echo 0; }
system_count=$(catalogue_count /var/lib/swcenter/softwarecenter2.db)
[ "$system_count" -gt 1000 ] || fail "postinst built no catalogue from APT's lists ($system_count entries)"
say "system catalogue after install: $system_count entries"

# ---- the test's local repository, made known with "apt-get update" --------
repo=$work/repo
mkdir -p "$repo/tree/DEBIAN" "$repo/tree/usr/share/$testpkg"
echo hello >"$repo/tree/usr/share/$testpkg/hello"
cat >"$repo/tree/DEBIAN/control" <<EOF
Package: $testpkg
Version: 1.0
Section: misc
Priority: optional
Architecture: all
Maintainer: swcenter tests <tests@localhost>
Description: swcenter install test package
 Installed and removed by the install test of talsoftcenter.
EOF
dpkg-deb --root-owner-group --build "$repo/tree" "$repo/${testpkg}_1.0_all.deb" >/dev/null
(cd "$repo" && dpkg-scanpackages -m . /dev/null >Packages 2>/dev/null)
echo "deb [trusted=yes] file:$repo ./" >"$listfile"
mkdir -p "$work/sources.d"
cp "$listfile" "$work/sources.d/"
# Only this source is fetched; the machine's other lists stay as they are.
t=$(now)
apt-get update -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources.d" \
  -o APT::Get::List-Cleanup=false >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log"; fail "apt-get update of the local repository failed"; }
say "time apt-get update with the catalogue hook $(since "$t") s"
# The hook rebuilds in the background, at idle priority: wait for it.
waited=0
until [ "$(sqlite3 /var/lib/swcenter/softwarecenter2.db "select count(*) from isoftware where software='$testpkg'" 2>/dev/null)" = 1 ]; do
  waited=$((waited + 1))
  [ "$waited" -le 600 ] && { sleep 0.5; continue; }
  cat "$work/apt-update.log" /var/lib/swcenter/catalogue.log; ls -la /var/lib/apt/lists/ | grep swc-install-test
  fail "the APT hook did not rebuild the catalogue after apt-get update ($testpkg is not in it)"
done
say "catalogue rebuilt by the hook $(since "$t") s after the update began"
system_count=$(catalogue_count /var/lib/swcenter/softwarecenter2.db)

# ---- system bus, polkit stand-in, helper activation -------------------------
mkdir -p "$work/run-dbus" "$work/services"
mount --bind "$work/run-dbus" /run/dbus
cp /usr/share/dbus-1/system-services/org.polkit.orbsoftwarecenter.service "$work/services/"
sed -e "s#@SOCKET@#/run/dbus/system_bus_socket#" \
    -e "s#@SERVICEDIRS@#<servicedir>$work/services</servicedir>#" \
    "$src/tests/support/system-bus.conf.in" >"$work/bus.conf"
buspid=$(dbus-daemon --config-file="$work/bus.conf" --fork --print-pid=1)
pids+=("$buspid")
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
/usr/bin/python3 -m dbusmock --system --template polkitd >"$work/polkit.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
polkit() {
  dbus-send --system --print-reply --dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority \
    "$@" >/dev/null
}
# pkexec picks the action whose exec.path names the program it runs; the
# stand-in learns the installed actions, so a wrong path falls back to
# pkexec's own action, which stays denied.
actions=$(/usr/bin/python3 - /usr/share/polkit-1/actions/org.polkit.orbsoftwarecenter*.policy <<'EOF'
import sys, xml.etree.ElementTree as ET
out = []
for path in sys.argv[1:]:
    for a in ET.parse(path).getroot().iter("action"):
        notes = {n.get("key"): n.text or "" for n in a.iter("annotate")}
        out.append((a.get("id"), "", "", "swcenter", "", "", 2, 2, 4, notes))
print("ret = " + repr(out))
EOF
)
polkit org.freedesktop.DBus.Mock.AddMethod string:org.freedesktop.PolicyKit1.Authority string:EnumerateActions \
  string:s "string:a(ssssssuuua{ss})" "string:$actions"

useradd --create-home --shell /bin/bash --user-group "$user"
home=$(getent passwd "$user" | cut -d: -f6)
# The user's session is a Chinese one: the checks below know the program's
# Chinese texts (its window title "软件中心").
as_user() { runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
  PATH=/usr/local/bin:/usr/bin:/bin DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" LANG=zh_CN.UTF-8 "$@"; }

# The helper service starts from its installed activation file and asks
# polkit: refused while the stand-in denies, answered once it allows.
reply=$(as_user dbus-send --system --print-reply --reply-timeout=20000 --dest=org.polkit.orbsoftwarecenter / \
  org.polkit.orbsoftwarecenter.interface.getBIOSVersion 2>&1) || fail "the helper service did not answer: $reply"
echo "$reply" | grep -q 'string "no"' || fail "the helper answered a call that polkit refused: $reply"
polkit org.freedesktop.DBus.Mock.AllowUnknown boolean:true
reply=$(as_user dbus-send --system --print-reply --reply-timeout=20000 --dest=org.polkit.orbsoftwarecenter / \
  org.polkit.orbsoftwarecenter.interface.getBIOSVersion 2>&1) || fail "the helper service did not answer: $reply"
echo "$reply" | grep -q 'string "no"' && fail "the helper refused a call that polkit allowed: $reply"
helperpid=$(dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
  string:org.polkit.orbsoftwarecenter | awk '/uint32/ { print $2 }')
[ "$(stat -c %U "/proc/$helperpid")" = root ] || fail "the helper service does not run as root"
# From here on only the worker's action is granted: the program's calls to
# the helper are refused, so nothing of the machine's APT sources changes.
polkit org.freedesktop.DBus.Mock.AllowUnknown boolean:false
polkit org.freedesktop.DBus.Mock.SetAllowed array:string:org.polkit.orbsoftwarecenter.worker

# ---- X display ---------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(tr -d '[:space:]' <"$work/display")
[ "$display" != ":" ] || fail "Xvfb did not start"

start_program() {
  pgrep -u "$user" -x swcenter >/dev/null && fail "an earlier run of the program is still there"
  install -d -o "$user" -m 700 "$work/xdg-$user"
  as_user DISPLAY="$display" XDG_RUNTIME_DIR="$work/xdg-$user" QT_XCB_GL_INTEGRATION=none \
    SWCENTER_TASK_PORT=0 SWCENTER_DEMO_STATUS=0 /usr/bin/swcenter >>"$work/program.log" 2>&1 &
  programpid=$!
  pids+=("$programpid")
}
wait_window() {
  local t=$1 win
  for _ in $(seq 600); do
    # The splash is a window of the program too: the main window is the
    # one with the title, at its full size.
    for win in $(DISPLAY=$display xdotool search --onlyvisible --class swcenter 2>/dev/null); do
      [ "$(DISPLAY=$display xdotool getwindowname "$win")" = 软件中心 ] || continue
      if [ "$(DISPLAY=$display xdotool getwindowgeometry "$win" | awk '/Geometry/ { split($2, g, "x"); print g[1] }')" -ge 600 ]; then
        say "time $2 $(since "$t") s"
        return 0
      fi
    done
    kill -0 "$programpid" 2>/dev/null || { cat "$work/program.log"; fail "the program ended during its $2"; }
    sleep 0.1
  done
  cat "$work/program.log"
  for win in $(DISPLAY=$display xdotool search --onlyvisible --name '' 2>/dev/null); do
    echo "window $win: $(DISPLAY=$display xdotool getwindowname "$win") $(DISPLAY=$display xdotool getwindowgeometry "$win" | tr '\n' ' ')"
  done
  fail "no window after 60 s ($2)"
}
stop_program() {
  # programpid is runuser's; the program is its child, of the test user.
  local p
  for p in $(pgrep -u "$user" -x swcenter); do kill "$p" 2>/dev/null; done
  for _ in $(seq 100); do pgrep -u "$user" -x swcenter >/dev/null || break; sleep 0.1; done
  pgrep -u "$user" -x swcenter >/dev/null && fail "the program did not end on SIGTERM"
  kill "$programpid" 2>/dev/null || true
  wait "$programpid" 2>/dev/null || true
  # The relay and the root worker end with the program's pipe.
  for _ in $(seq 50); do pgrep -f -u root "/usr/lib/swcenter/apt-get-bash.py --elevated" >/dev/null || break; sleep 0.1; done
}
data=$home/.local/share/swcenter
userdb() { runuser -u "$user" -- sqlite3 "$data/softwarecenter.db" "$1"; }

# ---- first start of a new user ------------------------------------------------
t=$(now)
start_program
wait_window "$t" "first start"
say "time from apt-get install to the first window $(awk -v a="$t_install" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }') s (including this test's own set-up)"
for f in softwarecenter.db softwarecenter2.db softwarecenter3.db data/searchlog.db data/comment.db \
         data/offlineappcomment.db data/config.xml data/images/default.png; do
  [ -f "$data/$f" ] || fail "the user's data folder lacks $f"
  [ "$(stat -c %U "$data/$f")" = "$user" ] || fail "$data/$f does not belong to the user"
done
[ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is not private to the user ($(stat -c %a "$data"))"
[ "$(catalogue_count "$data/softwarecenter2.db")" = "$system_count" ] ||
  fail "the user's catalogue is not the system catalogue ($(catalogue_count "$data/softwarecenter2.db") of $system_count entries)"
sleep 2
stop_program

# ---- an install through the program: recovered from the user's records ------
# What the engine leaves when the user's install was queued and the program
# ended before it ran: the installing row and the engine's own record of the
# user's task (recovery takes up only rows the engine recorded).
catid=$(sqlite3 /var/lib/swcenter/softwarecenter2.db "select id from isoftware where software='$testpkg'")
userdb "insert into orb_installed_software values ('$testpkg', $catid, '$testpkg', '1.0', date('now'), 0, '1.0', 1000, 2, NULL, NULL, 1, 12, 0, 'test', 0)"
userdb "create table if not exists orb_user_task (packageName varchar(100) primary key not null, status smallint not null, recordedtime bigint not null)"
userdb "insert or replace into orb_user_task values ('$testpkg', 2, strftime('%s','now') * 1000)"
t=$(now)
start_program
wait_window "$t" "second start"
for _ in $(seq 1200); do installed "$testpkg" && [ "$(userdb "select status from orb_installed_software where packageName='$testpkg'")" = 3 ] && break; sleep 0.1; done
installed "$testpkg" || { cat "$work/program.log"; fail "the install of $testpkg through the program did not happen"; }
[ "$(userdb "select status from orb_installed_software where packageName='$testpkg'")" = 3 ] ||
  { cat "$work/program.log"; fail "the program did not record the install as done"; }
say "install through pkexec and the root worker: done"
stop_program

# ---- a remove through the program ----------------------------------------------
userdb "update orb_installed_software set status = 5 where packageName='$testpkg'"
userdb "insert or replace into orb_user_task values ('$testpkg', 5, strftime('%s','now') * 1000)"
start_program
wait_window "$(now)" "third start"
for _ in $(seq 1200); do installed "$testpkg" || break; sleep 0.1; done
installed "$testpkg" && { cat "$work/program.log"; fail "the remove of $testpkg through the program did not happen"; }
say "remove through pkexec and the root worker: done"
sleep 1
stop_program

# ---- nothing under /usr -----------------------------------------------------------
# Python may cache the standard library's byte code for the root worker.
written=$(find /usr -xdev -newer "$stamp" ! -type d ! -path '*/__pycache__/*' 2>/dev/null | head -n 20)
[ -z "$written" ] || fail "files written under /usr while the program ran: $written"
owned=$(find /usr /etc /var/lib/swcenter -xdev -user "$user" 2>/dev/null | head -n 5)
[ -z "$owned" ] || fail "files of the user outside the user's folders: $owned"

# ---- purge ----------------------------------------------------------------------
apt-get purge -y -q -o DPkg::Lock::Timeout=300 "$pkg" >"$work/apt-purge.log" 2>&1 || { cat "$work/apt-purge.log"; fail "apt-get purge failed"; }
left=""
while read -r f; do
  [ -d "$f" ] && [ ! -L "$f" ] && continue
  { [ -e "$f" ] || [ -L "$f" ]; } && left="$left $f"
done <"$work/package-files"
for f in /var/lib/swcenter /etc/swcenter /etc/apt/apt.conf.d/50swcenter-catalogue /usr/lib/swcenter; do
  [ -e "$f" ] && left="$left $f"
done
[ -z "$left" ] || fail "purge left files of the package:$left"
[ -f "$data/softwarecenter.db" ] || fail "purge removed the user's data"
say "purge: nothing of the package left; the user's data stays"
say "PASS"
