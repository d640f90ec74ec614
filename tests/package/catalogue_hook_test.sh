#!/bin/sh
# The APT hook's catalogue script (debian/swcenter-update-catalogue) with a
# made-up catalogue tool that records its runs, on lists of a temporary
# folder (APT_CONFIG): APT gets its prompt back at once and never a failure;
# a run with unchanged lists starts nothing; a changed list starts one
# rebuild at idle priority; requests that come while a rebuild runs
# serialise behind it (never two at once, one more run for all of them, on
# the newest lists); a hung tool is stopped by the time limit; a changed
# DEP-11 components file, icon archive or metadata pool file
# (SWC_CATALOGUE_ROOT) starts one rebuild each, as a package list does.
#   catalogue_hook_test.sh <source-dir>
set -u
SCRIPT=$1/debian/swcenter-update-catalogue
T=$(mktemp -d /tmp/swc-hook-test-XXXXXX)
FAILS=0
cleanup() {
  # Only the made-up tool's processes, by the pids it recorded.
  for pid in $(cat "$T/pids" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  rm -rf "$T"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

mkdir -p "$T/lists/partial" "$T/out" "$T/root/var/lib/swcatalog/yaml"
printf 'Dir::State::Lists "%s/lists/";\n' "$T" >"$T/apt.conf"
echo "Package: a" >"$T/lists/example_dists_stable_main_binary-amd64_Packages"
# The AppStream inputs: a DEP-11 components file and icon archive beside
# the lists, and a file of the metadata pool under a root of the test's own.
COMPONENTS=$T/lists/example_dists_stable_main_dep11_Components-amd64.yml.gz
ICONS=$T/lists/example_dists_stable_main_dep11_icons-64x64.tar.gz
POOL=$T/root/var/lib/swcatalog/yaml/local-apps.yml.gz
echo "Type: desktop-application" | gzip >"$COMPONENTS"
echo "icons" | gzip >"$ICONS"
echo "Type: desktop-application" | gzip >"$POOL"
# The tool: records start and end with its pid and nice value, sleeps as
# long as $T/sleep says, writes the two databases.
cat >"$T/tool" <<EOF
#!/bin/sh
echo \$\$ >>"$T/pids"
echo "start \$\$ \$(cut -d' ' -f19 /proc/\$\$/stat) \$(ionice -p \$\$ 2>/dev/null | cut -d: -f1)" >>"$T/runs"
sleep "\$(cat "$T/sleep")"
touch "\$2/softwarecenter2.db" "\$2/softwarecenter3.db"
echo "end \$\$" >>"$T/runs"
exit "\$(cat "$T/status" 2>/dev/null || echo 0)"
EOF
chmod +x "$T/tool"
echo 0 >"$T/sleep"
: >"$T/runs"

export APT_CONFIG="$T/apt.conf" SWC_CATALOGUE_DIR="$T/out" SWC_CATALOGUE_TOOL="$T/tool" \
  SWC_CATALOGUE_ROOT="$T/root"
starts() { grep -c '^start' "$T/runs"; }
ends() { grep -c '^end' "$T/runs"; }
# Runs the hook as APT does; prints its wall time in ms; fails on a
# non-zero status.
hook() {
  begin=$(date +%s%N)
  sh -c "$SCRIPT || exit 99"
  status=$?
  [ "$status" -eq 0 ] || fail "the hook returned $status to APT"
  echo $(( ($(date +%s%N) - begin) / 1000000 ))
}
wait_for() { # condition, seconds
  i=0
  while ! eval "$1"; do
    i=$((i + 1))
    [ "$i" -gt $(($2 * 10)) ] && return 1
    sleep 0.1
  done
}
change_list() {
  echo "Package: b$1" >>"$T/lists/example_dists_stable_main_binary-amd64_Packages"
  touch -d "@$(( $(date +%s) + $1 ))" "$T/lists/example_dists_stable_main_binary-amd64_Packages"
}

# 1. The postinst's first build: synchronous, records the inputs.
sh "$SCRIPT" --now || fail "--now failed"
[ "$(starts)" -eq 1 ] && [ -s "$T/out/catalogue.stamp" ] && pass "first build with --now" \
  || fail "first build: $(starts) runs, stamp $(cat "$T/out/catalogue.stamp" 2>/dev/null)"

# 2. No change: nothing starts.
ms=$(hook)
sleep 1.5
[ "$(starts)" -eq 1 ] && pass "no-change run starts nothing (${ms} ms)" || fail "no-change run started a rebuild"

# 3. A changed list: the hook returns while the rebuild runs, one rebuild at
# idle priority.
echo 3 >"$T/sleep"
change_list 1
ms=$(hook)
[ "$ms" -lt 1500 ] && pass "hook returned after ${ms} ms while the rebuild runs" || fail "hook took ${ms} ms"
wait_for '[ "$(starts)" -eq 2 ]' 5 || fail "changed list started no rebuild"
line=$(grep '^start' "$T/runs" | tail -1)
[ "$(echo "$line" | cut -d' ' -f3)" = 19 ] && pass "rebuild at nice 19" || fail "rebuild priority: $line"
case "$line" in
  *idle*) pass "rebuild at idle I/O priority" ;;
  *) ionice -c 3 true 2>/dev/null && fail "rebuild I/O priority: $line" || pass "no I/O priorities here" ;;
esac

# 4. Requests while it runs: they wait; one more rebuild takes in the
# newest lists; never two at once.
for n in 2 3 4; do
  change_list "$n"
  hook >/dev/null
  sleep 0.2
done
[ "$(starts)" -eq 2 ] && pass "requests wait while a rebuild runs" || fail "$(starts) rebuilds at once"
wait_for '[ "$(ends)" -eq 3 ] && [ "$(starts)" -eq 3 ]' 15 || fail "no rebuild after the running one: $(cat "$T/runs")"
sleep 1.5
[ "$(starts)" -eq 3 ] && pass "one rebuild for the three waiting requests" || fail "$(starts) rebuilds in all"
awk '/^start/ { if (open) bad = 1; open = 1 } /^end/ { open = 0 } END { exit bad }' "$T/runs" &&
  pass "never two rebuilds at once" || fail "rebuilds overlapped: $(cat "$T/runs")"
ms=$(hook)
sleep 1
[ "$(starts)" -eq 3 ] && pass "the last rebuild read the newest lists (${ms} ms)" \
  || fail "the newest lists were not taken in"

# 5. A hung tool is stopped by the limit; the next update tries again.
echo 1000 >"$T/sleep"
change_list 5
export SWC_CATALOGUE_TIMEOUT=2
hook >/dev/null
unset SWC_CATALOGUE_TIMEOUT
wait_for '[ "$(starts)" -eq 4 ]' 5 || fail "no rebuild for the hung tool"
pid=$(grep '^start' "$T/runs" | tail -1 | cut -d' ' -f2)
if wait_for '! kill -0 "$pid" 2>/dev/null' 20; then
  pass "hung tool stopped by the time limit"
else
  fail "hung tool still runs after the time limit"
fi
wait_for 'grep -q "did not finish within 2 s" "$T/out/catalogue.log"' 5 && pass "the stop is logged" \
  || fail "log: $(cat "$T/out/catalogue.log")"
echo 0 >"$T/sleep"
hook >/dev/null
wait_for '[ "$(starts)" -eq 5 ]' 5 && pass "after a stopped run the next update rebuilds" \
  || fail "no retry after the stopped run"

# 6. A failing tool fails neither the hook nor APT, and is retried next time.
wait_for '[ "$(ends)" -eq 4 ]' 5
echo 1 >"$T/status"
change_list 6
hook >/dev/null
wait_for '[ "$(ends)" -eq 5 ]' 5
wait_for 'grep -q "was not rebuilt" "$T/out/catalogue.log"' 5 && pass "a failed rebuild is logged" \
  || fail "log: $(cat "$T/out/catalogue.log")"
rm -f "$T/status"
hook >/dev/null
wait_for '[ "$(starts)" -eq 7 ]' 5 && pass "after a failed run the next update rebuilds" \
  || fail "no retry after the failed run"

# 7. AppStream data changed by itself (size or time, the package lists as
# they were): one rebuild each.
tools_running() {
  for pid in $(cat "$T/pids" 2>/dev/null); do kill -0 "$pid" 2>/dev/null && return 0; done
  return 1
}
wait_for '! tools_running' 5 || fail "a rebuild still runs: $(cat "$T/runs")"
echo 0 >"$T/sleep"
for input in components icons pool; do
  n=$(starts)
  e=$(ends)
  case $input in
    components) echo "Type: addon" | gzip >>"$COMPONENTS" ;;
    icons) touch -d "@$(( $(date +%s) + 100 ))" "$ICONS" ;;
    pool) touch -d "@$(( $(date +%s) + 100 ))" "$POOL" ;;
  esac
  hook >/dev/null
  if wait_for '[ "$(ends)" -eq $((e + 1)) ]' 5 && [ "$(starts)" -eq $((n + 1)) ]; then
    pass "a changed $input file starts one rebuild"
  else
    fail "changed $input file: $(($(starts) - n)) rebuilds"
  fi
done
n=$(starts)
hook >/dev/null
sleep 1
[ "$(starts)" -eq "$n" ] && pass "unchanged AppStream data starts nothing" \
  || fail "unchanged AppStream data started a rebuild"

# 8. The package's hook line: the script missing or failing never fails APT.
line=$(sed -n 's/^ *"\(.*\)";$/\1/p' "$1/debian/swcenter-catalogue.apt.conf")
sh -c "$(echo "$line" | sed "s#/usr/lib/swcenter/swcenter-update-catalogue#$T/missing#g")" &&
  pass "hook line without the script" || fail "hook line fails without the script"

[ "$FAILS" -eq 0 ] && echo "all passed" || echo "$FAILS failed"
[ "$FAILS" -eq 0 ]
