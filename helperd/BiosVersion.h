#pragma once

#include <string>

// Reads the BIOS version through dmidecode.
class BiosVersion final
{
public:
    // The first word of the BIOS version; empty when the pipeline prints
    // nothing, "no" when it cannot be started.
    static std::string read();

    // The first whitespace-delimited word that a shell command prints, at
    // most 1023 bytes.
    static bool firstWordOfCommand(const char *command, std::string *word);
};
