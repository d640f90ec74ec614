#pragma once

#include "SourceListWriter.h"

#include <string>

// The files the service touches. The installed service uses fixed paths; the
// test build of the service takes them from its own environment, so no
// caller on the bus can redirect them and tests never touch /etc/apt.
struct HelperPaths
{
    SourceListPaths sourceLists;
    std::string diskDevice;

    // False when the test build was started without its test paths.
    static bool load(HelperPaths *paths);
};
