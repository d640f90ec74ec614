#!/bin/sh
# Prints the process id of another running swcenter started from this
# program directory by the same user, or 0 when there is none.
#
# The program runs this script at start-up, so the caller (our parent) is
# the new instance itself and is never reported. A process counts as an
# instance when its executable is the very file "swcenter" beside this
# script (same device and inode), so instances started from other program
# directories never see each other. Only /proc is read: the script cannot
# hang and forks nothing.

case "$0" in
    */*) dir=${0%/*} ;;
    *) dir=. ;;
esac
program="$dir/swcenter"

if [ ! -f "$program" ]; then
    echo 0
    exit 0
fi

for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [ "$pid" = "$$" ] && continue
    [ "$pid" = "$PPID" ] && continue
    # Another user's window cannot be raised by us.
    [ -O "$proc" ] || continue
    # -ef (same file) is understood by dash, bash and busybox sh.
    # shellcheck disable=SC3013
    if [ "$proc/exe" -ef "$program" ]; then
        echo "$pid"
        exit 0
    fi
done
echo 0
