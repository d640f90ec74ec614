#!/bin/bash
# Decides whether the software center's network APT source must be written
# again. Run by the program ("bash D/check_repository.sh") after the network
# source has been selected.
#
# Rule: the network source list file must hold exactly the network source
# line. When a local repository is in use (the local list file holds a
# "deb" line) nothing is due. Otherwise, when the network list file is
# missing or holds anything else, the complete new content of the network
# list is printed and the exit status is 0: the program hands that text to
# the helper service, which writes the list, and then refreshes the package
# lists. When the file is already right the exit status is 1 and nothing is
# printed, so no needless package-list refresh happens.
#
# Environment (for tests and special setups):
#   SWC_APT_SOURCES_DIR  folder of the list files (/etc/apt/sources.list.d)
#   SWC_REPO_HOST        host name of the update repository server
#
# Only two small files are read: the script cannot hang.

lists=${SWC_APT_SOURCES_DIR:-/etc/apt/sources.list.d}
host=${SWC_REPO_HOST:-softcenter.swcenter.local}
network_list="$lists/network-zudarivodidaravuz.list"
local_list="$lists/local-zudarivodidaravuz.list"
wanted="deb http://${host}:83/softcenter_new utopic Main"

if [ -r "$local_list" ]; then
    IFS= read -r first_line < "$local_list"
    if [[ "$first_line" == deb* ]]; then
        exit 1
    fi
fi

if [ -f "$network_list" ] && [ "$(cat -- "$network_list")" = "$wanted" ]; then
    exit 1
fi

printf '%s\n' "$wanted"
exit 0
