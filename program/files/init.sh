#!/bin/sh
#   init.sh [D]
# Run through the helper service when the main window is built: the program
# sends "sh D/init.sh", and the service runs its own copy of this script as
# "init.sh D" with the rights of D's owner. Without an argument D is the
# script's own folder. Prepares the program directory D for this run:
#  - makes sure the data folders "data" and "data/images" exist, owned like
#    the program directory itself, so the program (running as the desktop
#    user who owns D) can write its settings, logs and package icons; they
#    are made with the owner's rights, not root's;
#  - removes temporary unpack folders (".unpack.*") that an interrupted
#    catalogue unpack left behind more than an hour ago.
# It never touches anything outside D and always exits 0.

if [ $# -gt 0 ]; then
    dir=$1
else
    case "$0" in
        */*) dir=${0%/*} ;;
        *) dir=. ;;
    esac
fi

[ -d "$dir" ] || exit 0

# D usually belongs to the desktop user. Root works in it with that owner's
# rights only, so a link planted in D cannot lead root anywhere the owner
# could not go on its own.
owner=$(stat -c %u -- "$dir") || exit 0
if [ "$(id -u)" = 0 ] && [ "$owner" != 0 ]; then
    command -v setpriv >/dev/null 2>&1 || exit 0
    group=$(stat -c %g -- "$dir") || exit 0
    exec setpriv --reuid="$owner" --regid="$group" --clear-groups -- sh "$0" "$dir"
fi

for sub in data data/images; do
    target="$dir/$sub"
    [ -e "$target" ] || mkdir -m 755 -- "$target" 2>/dev/null
done

find "$dir" -mindepth 1 -maxdepth 1 -type d -name '.unpack.*' -mmin +60 \
    -exec rm -rf -- {} + 2>/dev/null

exit 0
