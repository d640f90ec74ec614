#pragma once

#include <string>

// Runs a command line through the shell, as root, and reports how it ended
// on standard output.
class ShellCommand final
{
public:
    // True when the shell ran the line and it exited with status 0.
    static bool run(const std::string &commandLine);

    // The verdict for a wait status from system(); prints the status lines.
    static bool succeeded(int waitStatus);
};
