# Checks and helpers shared by shortcut.sh and rmshortcut.sh (sourced).

usage() {
    echo "${0##*/}: $*" >&2
    exit 2
}

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

check_user() {
    [ -n "$1" ] && id -u -- "$1" >/dev/null 2>&1 || usage "no such user: $1"
}

# A plain file name: no folder part, no hidden file, a desktop entry.
check_name() {
    case "$1" in
        */* | .* | "") usage "not a plain file name: $1" ;;
        *.desktop) ;;
        *) usage "not a desktop entry name: $1" ;;
    esac
}

check_desktop_dir() {
    [ -d "$1" ] && [ ! -L "$1" ] || fail "no such desktop folder: $1"
    [ "$(stat -c %u -- "$1")" = "$(id -u -- "$2")" ] ||
        fail "desktop folder $1 does not belong to $2"
}

# Runs a command with the rights of the given user.
as_user() {
    run_user=$1
    shift
    if [ "$(id -u)" = "$(id -u -- "$run_user")" ]; then
        "$@"
    elif [ "$(id -u)" = 0 ]; then
        setpriv --reuid="$(id -u -- "$run_user")" --regid="$(id -g -- "$run_user")" \
            --init-groups -- "$@"
    else
        fail "cannot act as $run_user"
    fi
}
