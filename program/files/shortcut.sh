#!/bin/sh
# Puts a copy of an application's desktop entry on a user's desktop.
#
#   shortcut.sh DIR USER DESKTOPFILENAME FULLPATH DESKTOPDIR
#
# DIR is the program directory (not used), USER the desktop user,
# DESKTOPFILENAME the entry's file name (a plain "*.desktop" name),
# FULLPATH the installed entry (a "*.desktop" file) and DESKTOPDIR the
# user's desktop folder, which must exist and belong to USER.
#
# It runs as root through the helper service, so the copy itself is done
# with the user's own rights: the new file belongs to the user, and links
# planted in the user's folder cannot make root overwrite other files. The
# copy is made executable, which desktops require of launchers.
# Exit status 0 when the shortcut exists afterwards, 1 on a failure,
# 2 on bad arguments.

. "$(dirname -- "$0")/shortcut-common.sh"

[ $# -eq 5 ] || usage "shortcut.sh DIR USER DESKTOPFILENAME FULLPATH DESKTOPDIR"
user=$2
name=$3
source=$4
desktop=$5

check_user "$user"
check_name "$name"
check_desktop_dir "$desktop" "$user"
case "$source" in
    *.desktop) ;;
    *) usage "not a desktop entry: $source" ;;
esac
[ -f "$source" ] || fail "no such desktop entry: $source"

# shellcheck disable=SC2016 # expanded by the inner shell
as_user "$user" sh -c 'cp -f -- "$1" "$2/$3" && chmod 755 -- "$2/$3"' \
    sh "$source" "$desktop" "$name" || fail "cannot create $desktop/$name"
exit 0
