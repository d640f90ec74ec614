#!/bin/sh
# The installed service and its scripts agree on the script folder:
#   install_paths_test.sh BUILD_DIR SCRIPT_DIR PREFIX
# installs the build into a scratch root (DESTDIR) and checks that the five
# scripts land in SCRIPT_DIR with mode 755, that the installed binary names
# that folder, and that no other script of the program directory is there.
set -eu
build=$1
script_dir=$2
prefix=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
folder=$root$script_dir
[ -d "$folder" ] || fail "no script folder $script_dir"
for script in init.sh removeAptlist.sh shortcut.sh rmshortcut.sh shortcut-common.sh; do
    [ -f "$folder/$script" ] || fail "$script missing in $script_dir"
    [ "$(stat -c %a "$folder/$script")" = 755 ] || fail "$script is not mode 755"
    cmp -s "$folder/$script" "$(dirname "$0")/../../program/files/$script" ||
        fail "$script differs from the shipped one"
done
[ "$(ls "$folder" | wc -l)" = 5 ] || fail "other files in $script_dir: $(ls "$folder")"
binary=$root$prefix/lib/swcenter/swcenter-helperd
[ -x "$binary" ] || fail "no service binary"
grep -qaF "$script_dir" "$binary" || fail "the service does not name $script_dir"
# The test build's environment variable is not read by the installed one.
if grep -qaF SWC_HELPERD_SCRIPT_DIR "$binary"; then fail "the installed service reads its environment"; fi
echo "scripts in $script_dir, named by the installed service"
