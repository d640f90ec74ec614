#!/bin/sh
# Removes an application's shortcut from a user's desktop.
#
#   rmshortcut.sh DIR USER DESKTOPFILENAME DESKTOPDIR
#
# DIR is the program directory (not used), USER the desktop user,
# DESKTOPFILENAME the shortcut's file name (a plain "*.desktop" name) and
# DESKTOPDIR the user's desktop folder, which must belong to USER when it exists. The file
# is removed with the user's own rights. A shortcut that is already gone is
# fine. Exit status 0 when the shortcut is gone afterwards, 1 on a failure,
# 2 on bad arguments.

. "$(dirname -- "$0")/shortcut-common.sh"

[ $# -eq 4 ] || usage "rmshortcut.sh DIR USER DESKTOPFILENAME DESKTOPDIR"
user=$2
name=$3
desktop=$4

check_user "$user"
check_name "$name"
# No desktop folder, no shortcut.
[ -e "$desktop" ] || [ -L "$desktop" ] || exit 0
check_desktop_dir "$desktop" "$user"

as_user "$user" rm -f -- "$desktop/$name" || fail "cannot remove $desktop/$name"
exit 0
