#pragma once

#include "HelperCommand.h"
#include "ScriptRunner.h"

#include <string>
#include <sys/types.h>

// Carries out an accepted execShell command with the service's own script,
// and says who may have it carried out:
//  - init.sh prepares a program directory that belongs to the caller, with
//    the rights of that directory's owner (root only for root's own);
//  - removeAptlist.sh removes the software center's source lists, as root;
//  - shortcut.sh and rmshortcut.sh work on the desktop of the caller (any
//    user's for root), with that user's rights.
class HelperScripts final
{
public:
    explicit HelperScripts(ScriptRunner runner);

    // The polkit action that authorizes the command, and whether polkit may
    // ask the user for it.
    static const char *actionFor(const HelperCommand &command);
    static bool mayAsk(const HelperCommand &command);

    // False, with the reason, when this caller may not have the command
    // carried out whatever polkit says.
    static bool permitted(const HelperCommand &command, uid_t caller, std::string *reason);

    // Checks `permitted` again and starts the script: its process id, or -1
    // when it was not started (the reason is printed).
    pid_t start(const HelperCommand &command, uid_t caller) const;

private:
    static bool rightsFor(const HelperCommand &command, uid_t caller,
                          ScriptRunner::Rights *rights, bool *asRoot, std::string *reason);

    ScriptRunner m_runner;
};
