#!/bin/sh
# Writes a repository medium for tests: a flat APT repository in
# MEDIUM/softcenter with one dummy package per NAME=VERSION argument, its
# Packages index, a Release signed (InRelease and Release.gpg) with a
# throw-away key made in KEYDIR, and the marker file. The public key goes to
# KEYRING (binary, for a trusted.gpg.d folder of the test's own APT
# configuration); nothing of the machine's keys or sources is touched.
#
#   make_signed_medium.sh MEDIUM KEYDIR KEYRING MARKER-NAME NAME=VERSION...
set -eu
[ $# -ge 5 ] || { echo "usage: make_signed_medium.sh MEDIUM KEYDIR KEYRING MARKER-NAME NAME=VERSION..." >&2; exit 2; }
medium=$1 keydir=$2 keyring=$3 label=$4
shift 4
repo="$medium/softcenter"
mkdir -p "$repo" "$keydir"
chmod 700 "$keydir"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

for spec in "$@"; do
    name=${spec%%=*} version=${spec#*=}
    tree="$work/$name"
    mkdir -p "$tree/DEBIAN" "$tree/usr/share/doc/$name"
    printf 'Package: %s\nVersion: %s\nArchitecture: all\nMaintainer: swcenter tests <tests@localhost>\nSection: utils\nPriority: optional\nDescription: dummy package of a test medium\n' \
        "$name" "$version" > "$tree/DEBIAN/control"
    echo dummy > "$tree/usr/share/doc/$name/README"
    dpkg-deb -Znone --root-owner-group --build "$tree" "$repo/${name}_${version}_all.deb" >/dev/null
done

(cd "$medium" && dpkg-scanpackages -m softcenter /dev/null > softcenter/Packages 2>/dev/null)
(cd "$repo" && apt-ftparchive -o APT::FTPArchive::Release::Origin=swctest release . > "$work/Release" && mv "$work/Release" Release)

export GNUPGHOME="$keydir"
gpg --batch --quiet --passphrase '' --quick-gen-key "swcenter test medium <medium@localhost>" ed25519 sign never
gpg --batch --quiet --yes --clearsign -o "$repo/InRelease" "$repo/Release"
gpg --batch --quiet --yes -abs -o "$repo/Release.gpg" "$repo/Release"
gpg --batch --quiet --export > "$keyring"
gpgconf --kill all 2>/dev/null || true

printf 'Name:%s\nVersion:1.0\n' "$label" > "$repo/.tal_conf"
