#pragma once

// Names of the helper service on the system bus, shared by the service and
// its tests.
#define HELPERD_BUS_NAME "org.polkit.orbsoftwarecenter"
#define HELPERD_INTERFACE "org.polkit.orbsoftwarecenter.interface"

// The polkit actions, one per kind of work (helperd/data/*.policy):
// changing the software center's APT sources (repoManage, removing the
// source lists): an administrator every time;
#define HELPERD_ACTION_SOURCES "org.polkit.orbsoftwarecenter.repoManage"
// desktop shortcuts of installed applications: an administrator, kept a while;
#define HELPERD_ACTION_SHORTCUTS "org.polkit.orbsoftwarecenter.shortcut"
// preparing the caller's own program directory, with the caller's rights:
// allowed in the active session, never asks;
#define HELPERD_ACTION_INIT "org.polkit.orbsoftwarecenter.init"
// reading the BIOS version and the disk serial number, which /sys shows
// anyway: allowed in the active session, never asks.
#define HELPERD_ACTION_MACHINE_INFO "org.polkit.orbsoftwarecenter.machineInfo"
