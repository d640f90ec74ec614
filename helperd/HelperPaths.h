#pragma once

#include "SourceListWriter.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The files the service touches. The installed service uses fixed paths; the
// test build of the service takes them from its own environment, so no
// caller on the bus can redirect them and tests never touch /etc/apt.
struct HelperPaths
{
    SourceListPaths sourceLists;
    std::string diskDevice;
    // The service's own scripts (init.sh, removeAptlist.sh, shortcut.sh,
    // rmshortcut.sh, shortcut-common.sh), who must own them, and the
    // environment they run with.
    std::string scriptFolder;
    uid_t scriptOwner = 0;
    std::vector<std::string> scriptEnvironment;

    // False when the test build was started without its test paths.
    static bool load(HelperPaths *paths);
};
