#pragma once

// Names of the helper service on the system bus, shared by the service and
// its tests.
#define HELPERD_BUS_NAME "org.polkit.orbsoftwarecenter"
#define HELPERD_INTERFACE "org.polkit.orbsoftwarecenter.interface"
#define HELPERD_POLKIT_ACTION "org.polkit.orbsoftwarecenter.repoManage"
