/*
 * Turns a script's wait status into a printed report and a verdict.
 */
#include "ShellCommand.h"

#include <cstdio>
#include <sys/wait.h>

bool ShellCommand::succeeded(int waitStatus)
{
    std::printf("exit status value = [0x%x]\n", static_cast<unsigned>(waitStatus));
    bool ok = false;
    if (WIFSIGNALED(waitStatus))
        std::printf("exit status = [%d]\n", WEXITSTATUS(waitStatus));
    else if (WEXITSTATUS(waitStatus) != 0)
        std::printf("run shell script fail, script exit code: %d\n", WEXITSTATUS(waitStatus));
    else {
        std::printf("run shell script successfully.");
        ok = true;
    }
    // The success line has no newline, so only this flush shows it at once.
    std::fflush(stdout);
    return ok;
}
