#include "HelperPaths.h"

#include <cstdio>
#include <cstdlib>

#ifdef SWC_HELPERD_TEST_PATHS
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
    return fromEnvironment("SWC_HELPERD_NETWORK_LIST", &paths->sourceLists.network)
        && fromEnvironment("SWC_HELPERD_LOCAL_LIST", &paths->sourceLists.local)
        && fromEnvironment("SWC_HELPERD_DISK_DEVICE", &paths->diskDevice);
}
#else
bool HelperPaths::load(HelperPaths *paths)
{
    paths->sourceLists.network = "/etc/apt/sources.list.d/network-zudarivodidaravuz.list";
    paths->sourceLists.local = "/etc/apt/sources.list.d/local-zudarivodidaravuz.list";
    paths->diskDevice = "/dev/sda";
    return true;
}
#endif
