#!/bin/bash
# "apt-get update" with the catalogue hook against the same run without it,
# in pairs, on a private lists folder (bench/catalogue/fetch-appstream.sh
# <dir> makes <dir>/apt.conf and <dir>/lists), so the machine's own lists and
# /var/lib/swcenter are never touched:
#   bench/search/apt-update.sh <build-dir> <fetch-folder> [pairs=5] [old-script]
# The hook is given on the command line (APT::Update::Post-Invoke-Success),
# with the catalogue written to a temporary folder. Rows: wall ms of each
# run without the hook, with the hook when nothing changed, and with the hook
# after a list changed (the rebuild then runs in the background; the script
# waits for it before the next pair). With old-script (a catalogue script
# that rebuilds in the foreground, such as an earlier
# debian/swcenter-update-catalogue) the same pairs for it.
set -eu
BUILD=$(realpath "$1")
FETCH=$(realpath "$2")
PAIRS=${3:-5}
OLD=${4:-}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d /tmp/swcenter-bench-apt-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export APT_CONFIG="$FETCH/apt.conf" XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$WORK}
TOOL="$BUILD/tools/swcenter-catalogue"
LISTS="$FETCH/lists"
A_LIST=$(ls "$LISTS"/*_Packages* | head -1)

ms_of() { local start=$(date +%s%N); "$@" >/dev/null 2>&1 || true; echo $(( ($(date +%s%N) - start) / 1000000 )); }
update() { # [hook command]
  if [ $# -eq 0 ]; then
    apt-get update -q -o Acquire::Languages=zh_CN \
      -o Acquire::IndexTargets::deb::DEP-11::DefaultEnabled=true \
      -o Acquire::IndexTargets::deb::DEP-11-icons::DefaultEnabled=true
  else
    apt-get update -q -o Acquire::Languages=zh_CN \
      -o Acquire::IndexTargets::deb::DEP-11::DefaultEnabled=true \
      -o Acquire::IndexTargets::deb::DEP-11-icons::DefaultEnabled=true \
      -o "APT::Update::Post-Invoke-Success::=$1"
  fi
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%d", v[int((NR + 1) / 2)] }'; }
# Waits until no rebuild holds the lock of the catalogue folder.
settle() { sleep 0.5; [ -e "$1/.rebuild.lock" ] && flock "$1/.rebuild.lock" true; sleep 0.2; }

NEW_DIR=$WORK/catalogue-new
mkdir -p "$NEW_DIR"
NEW_HOOK="SWC_CATALOGUE_DIR=$NEW_DIR SWC_CATALOGUE_TOOL=$TOOL $SRC/debian/swcenter-update-catalogue || true"
SWC_CATALOGUE_DIR=$NEW_DIR SWC_CATALOGUE_TOOL=$TOOL "$SRC/debian/swcenter-update-catalogue" --now
update >/dev/null 2>&1 || true   # lists up to date before the first pair

: >"$WORK/none"; : >"$WORK/new"; : >"$WORK/changed"
for _ in $(seq "$PAIRS"); do
  ms_of update >>"$WORK/none"
  ms_of update "$NEW_HOOK" >>"$WORK/new"
  touch "$A_LIST"
  ms_of update "$NEW_HOOK" >>"$WORK/changed"
  settle "$NEW_DIR"
done
printf '%-34s %8s   %s\n' run median_ms "runs (ms)"
printf '%-34s %8s   %s\n' "without the hook" "$(median <"$WORK/none")" "$(paste -sd' ' "$WORK/none")"
printf '%-34s %8s   %s\n' "hook, no list changed" "$(median <"$WORK/new")" "$(paste -sd' ' "$WORK/new")"
printf '%-34s %8s   %s\n' "hook, a list changed" "$(median <"$WORK/changed")" "$(paste -sd' ' "$WORK/changed")"
awk -v a="$(median <"$WORK/new")" -v b="$(median <"$WORK/none")" \
  'BEGIN { printf "no change, with / without the hook: %.2f\n", a / b }'
[ -s "$NEW_DIR/catalogue.log" ] && { echo "last background rebuild:"; cat "$NEW_DIR/catalogue.log"; }

if [ -n "$OLD" ]; then
  OLD_DIR=$WORK/catalogue-old
  mkdir -p "$OLD_DIR"
  sed -e "s#^dir=/var/lib/swcenter\$#dir=$OLD_DIR#" -e "s#^tool=/usr/lib/swcenter/swcenter-catalogue\$#tool=$TOOL#" \
    "$OLD" >"$WORK/old-script"
  chmod +x "$WORK/old-script"
  : >"$WORK/none-old"; : >"$WORK/old"
  for _ in $(seq "$PAIRS"); do
    ms_of update >>"$WORK/none-old"
    ms_of update "$WORK/old-script || true" >>"$WORK/old"
  done
  printf '%-34s %8s   %s\n' "without the hook (again)" "$(median <"$WORK/none-old")" "$(paste -sd' ' "$WORK/none-old")"
  printf '%-34s %8s   %s\n' "old hook, no list changed" "$(median <"$WORK/old")" "$(paste -sd' ' "$WORK/old")"
  awk -v a="$(median <"$WORK/old")" -v b="$(median <"$WORK/none-old")" \
    'BEGIN { printf "no change, old hook / without: %.2f\n", a / b }'
fi
