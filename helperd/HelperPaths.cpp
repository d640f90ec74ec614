#include "HelperPaths.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#ifdef SWC_HELPERD_TEST_PATHS
extern char **environ;

namespace {
bool fromEnvironment(const char *name, std::string *value)
{
    const char *text = std::getenv(name);
    if (!text || !*text) {
        std::fprintf(stderr, "test build: %s is not set\n", name);
        return false;
    }
    *value = text;
    return true;
}
} // namespace

bool HelperPaths::load(HelperPaths *paths)
{
    // Tests own their script folder, and their stand-in programs come first
    // on the search path they hand over.
    paths->scriptOwner = ::geteuid();
    for (char **entry = environ; entry && *entry; ++entry)
        paths->scriptEnvironment.emplace_back(*entry);
    return fromEnvironment("SWC_HELPERD_NETWORK_LIST", &paths->sourceLists.network)
        && fromEnvironment("SWC_HELPERD_LOCAL_LIST", &paths->sourceLists.local)
        && fromEnvironment("SWC_HELPERD_DISK_DEVICE", &paths->diskDevice)
        && fromEnvironment("SWC_HELPERD_SCRIPT_DIR", &paths->scriptFolder);
}
#else
bool HelperPaths::load(HelperPaths *paths)
{
    paths->sourceLists.network = "/etc/apt/sources.list.d/network-zudarivodidaravuz.list";
    paths->sourceLists.local = "/etc/apt/sources.list.d/local-zudarivodidaravuz.list";
    paths->diskDevice = "/dev/sda";
    // Fixed when the service is built; root owns it once installed.
    paths->scriptFolder = SWC_HELPERD_SCRIPT_DIR_PATH;
    paths->scriptOwner = 0;
    // Nothing of the service's own environment reaches a script run as root.
    paths->scriptEnvironment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};
    return true;
}
#endif
