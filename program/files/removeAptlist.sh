#!/bin/sh
# Run as root through the helper service before a local repository is
# selected ("sh D/removeAptlist.sh"): removes the software center's two APT
# source list files, so that only the list written next is in effect.
# SWC_APT_SOURCES_DIR replaces "/etc/apt/sources.list.d" (used by tests).
# Missing files are fine; the script always exits 0.

lists=${SWC_APT_SOURCES_DIR:-/etc/apt/sources.list.d}

rm -f -- "$lists/network-zudarivodidaravuz.list" \
         "$lists/local-zudarivodidaravuz.list"
exit 0
