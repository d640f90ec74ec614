#!/bin/sh
# Fetches Debian's AppStream (DEP-11) catalogue, its 64x64 icons and the
# zh_CN and en description translations (en: Debian 12's extended
# descriptions) for this machine's APT sources into a
# private lists folder, without touching the machine's own lists: apt-get
# update with an APT configuration of its own (APT_CONFIG) for the folder,
# and command-line options (which win over every configuration file) that
# switch those index targets on.
#
#   bench/catalogue/fetch-appstream.sh <folder>
#
# Afterwards <folder>/lists holds the package lists and the AppStream files,
# and <folder>/apt.conf points APT at them:
#   APT_CONFIG=<folder>/apt.conf swcenter-catalogue --from-apt <programdir>
set -eu
[ $# -eq 1 ] || { echo "usage: $0 <folder>" >&2; exit 2; }
dir=$(mkdir -p "$1" && cd "$1" && pwd)
mkdir -p "$dir/lists/partial"
cat > "$dir/apt.conf" <<CONF
Dir::State::Lists "$dir/lists";
Debug::NoLocking "true";
CONF
APT_CONFIG="$dir/apt.conf" apt-get update -q -o Acquire::Languages=zh_CN,en \
  -o Acquire::IndexTargets::deb::DEP-11::DefaultEnabled=true \
  -o Acquire::IndexTargets::deb::DEP-11-icons::DefaultEnabled=true
ls -l "$dir/lists" | grep -E 'dep11|Translation' || true
