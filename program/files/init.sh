#!/bin/sh
# Run as root through the helper service when the main window is built
# ("sh D/init.sh"). Prepares the program directory D for this run:
#  - makes sure the data folders "data" and "data/images" exist, owned like
#    the program directory itself, so the program (running as the desktop
#    user who owns D) can write its settings, logs and package icons;
#  - removes temporary unpack folders (".unpack.*") that an interrupted
#    catalogue unpack left behind more than an hour ago.
# It never touches anything outside D and always exits 0.

case "$0" in
    */*) dir=${0%/*} ;;
    *) dir=. ;;
esac

[ -d "$dir" ] || exit 0

for sub in data data/images; do
    target="$dir/$sub"
    if [ ! -e "$target" ]; then
        # -h: never follow a link that could have replaced the new folder.
        mkdir -m 755 -- "$target" 2>/dev/null &&
            chown -h --reference="$dir" -- "$target" 2>/dev/null
    fi
done

find "$dir" -mindepth 1 -maxdepth 1 -type d -name '.unpack.*' -mmin +60 \
    -exec rm -rf -- {} + 2>/dev/null

exit 0
