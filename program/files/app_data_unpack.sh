#!/bin/sh
# Unpacks a catalogue archive fetched from the publishing server.
#
#   app_data_unpack.sh DIR/ ARCHIVE
#
# DIR is the program directory (with its trailing slash), ARCHIVE the file
# name of the downloaded archive inside DIR (an absolute path is taken as
# is). Both archives are gzip-compressed tar files:
#
#   images.tar.gz  package icons, one folder per package ("<package>/icon",
#                  more files allowed); they go to DIR/data/images/, each
#                  file replacing the file of the same name.
#   any other name catalogue databases: the top-level members
#                  "softwarecenter2.db" and "softwarecenter3.db" (a leading
#                  "./" is fine) replace the files of the same name in DIR.
#                  Each must be an SQLite 3 file. Other members are ignored.
#
# The archive is unpacked into a temporary folder inside DIR first. Only
# when the whole archive unpacked without error, and every database in it
# looks like SQLite, are the files moved into place, each with one rename,
# so a truncated or broken download never replaces good files. The archive
# itself is left where it is.
#
# Prints "unpacked ARCHIVE" on standard output when done (exit 0). On a
# failure it prints the reason on standard error, changes nothing and exits
# with 1 (2 for bad arguments).

usage() {
    echo "usage: app_data_unpack.sh DIR/ ARCHIVE" >&2
    exit 2
}

[ $# -eq 2 ] || usage
dir=$1
name=$2
[ -n "$dir" ] && [ -n "$name" ] || usage
[ -d "$dir" ] || { echo "app_data_unpack: no such directory: $dir" >&2; exit 2; }
case "$dir" in
    */) ;;
    *) dir="$dir/" ;;
esac
case "$name" in
    /*) archive=$name ;;
    *) archive="$dir$name" ;;
esac
[ -f "$archive" ] || { echo "app_data_unpack: no such archive: $archive" >&2; exit 1; }

fail() {
    echo "app_data_unpack: $*" >&2
    exit 1
}

tmp=$(mktemp -d "${dir}.unpack.XXXXXX") || fail "cannot create a temporary folder in $dir"
trap 'rm -rf -- "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

tar -xzf "$archive" -C "$tmp" --no-same-owner --no-same-permissions 2>/dev/null ||
    fail "broken archive, nothing replaced: $archive"

is_sqlite() {
    [ "$(head -c 15 -- "$1" 2>/dev/null)" = "SQLite format 3" ]
}

unpack_catalogue() {
    found=""
    for db in softwarecenter2.db softwarecenter3.db; do
        [ -e "$tmp/$db" ] || continue
        [ -f "$tmp/$db" ] && [ ! -L "$tmp/$db" ] || fail "$db is not a plain file"
        is_sqlite "$tmp/$db" || fail "$db is not an SQLite database, nothing replaced"
        found="$found $db"
    done
    [ -n "$found" ] || fail "no catalogue database in $archive"
    for db in $found; do
        mv -f -- "$tmp/$db" "$dir$db" || fail "cannot move $db into place"
    done
}

unpack_images() {
    target="${dir}data/images"
    mkdir -p -- "$target" || fail "cannot create $target"
    # Plain files only: links in the archive are never followed or copied.
    find "$tmp" -type f -exec sh -c '
        from=$1; to=$2; shift 2
        for file do
            relative=${file#"$from"/}
            case "$relative" in
                */*) mkdir -p -- "$to/${relative%/*}" || exit 1 ;;
            esac
            mv -f -T -- "$file" "$to/$relative" || exit 1
        done' sh "$tmp" "$target" {} + || fail "cannot move the images into $target"
}

case "${name##*/}" in
    images.tar.gz) unpack_images ;;
    *) unpack_catalogue ;;
esac

echo "unpacked $name"
exit 0
