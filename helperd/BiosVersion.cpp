/*
 * Runs a dmidecode pipeline through popen and keeps the first word it prints as the BIOS version,
 * falling back to "no" when the pipeline cannot start.
 */
#include "BiosVersion.h"

#include <cstdio>

namespace {
const char kBiosVersionPipeline[] =
    "dmidecode -t 0 |grep \"Version:\" |awk -F'Version: ' '{print $2}'";
}

std::string BiosVersion::read()
{
    std::string word;
    if (!firstWordOfCommand(kBiosVersionPipeline, &word))
        return "no";
    return word;
}

bool BiosVersion::firstWordOfCommand(const char *command, std::string *word)
{
    FILE *pipe = popen(command, "r");
    if (!pipe)
        return false;
    char buffer[1024] = {0};
    // %1023s leaves room for the closing zero in the 1024-byte buffer; no output gives an empty
    // word, still reported as success.
    if (std::fscanf(pipe, "%1023s", buffer) != 1)
        buffer[0] = '\0';
    // Read the rest, so the pipeline never dies of a closed pipe half-way.
    char drain[4096];
    while (std::fread(drain, 1, sizeof drain, pipe) > 0) {
    }
    pclose(pipe);
    *word = buffer;
    return true;
}
