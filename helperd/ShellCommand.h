#pragma once

// How a script run by the service ended, printed on standard output.
class ShellCommand final
{
public:
    // The verdict for a wait status; prints the status lines. True for a
    // normal exit with status 0.
    static bool succeeded(int waitStatus);
};
