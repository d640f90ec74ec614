#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs the service's own scripts: "/bin/sh FOLDER/SCRIPT ARGUMENTS...", no
// shell ever reads a caller's text. A script runs only from a folder that
// nobody but its owner can change (see isTrustedFile), with standard input
// from /dev/null, none of the service's other open files, and optionally
// with the rights of a user instead of root, in a process group of its own.
// The runner only starts scripts; the service watches them from its main
// loop (RunningScripts), so a script that stops or dawdles holds up nobody
// but its own caller, and is killed with everything it started once its
// time is up (killGroup).
class ScriptRunner final
{
public:
    struct Rights
    {
        uid_t user = 0;
        gid_t group = 0;
        // With a name the user's supplementary groups are set too; without,
        // the script runs with no supplementary group.
        std::string userName;
    };

    // `trustedOwner` owns the folder and its scripts (root for the installed
    // service); `environment` is what the scripts get.
    ScriptRunner(std::string folder, uid_t trustedOwner, std::vector<std::string> environment,
                 unsigned timeoutMs);

    // Starts the script and returns its process id (also its process
    // group), or -1 when it was not started (the reason is printed).
    // `rights` null: the script runs with the service's own rights.
    // `alsoNeeded` are files of the folder the script reads (they are
    // checked like the script).
    pid_t start(const std::string &script, const std::vector<std::string> &arguments,
                const Rights *rights, const std::vector<std::string> &alsoNeeded = {}) const;

    // Prints how a script ended, from its wait status, as before ("exit
    // status value = ..."); true when it exited with status 0.
    static bool succeeded(int waitStatus);

    // Ends a script that overstayed `timeoutMs`, with everything it started
    // (stopped or not); its end is still to be awaited.
    static void killGroup(pid_t child, unsigned timeoutMs);

    unsigned timeoutMs() const { return m_timeoutMs; }

    // A regular file or folder (not a link) owned by `owner` that no group
    // or other user may write, inside folders each owned by `owner` or root
    // that only their owner may change (a shared folder with the sticky bit,
    // such as /tmp, counts, since nobody else may rename what is in it).
    // False with the reason otherwise.
    static bool isTrustedFile(const std::string &path, uid_t owner, std::string *reason);

    const std::string &folder() const { return m_folder; }

private:
    std::string m_folder;
    uid_t m_trustedOwner;
    std::vector<std::string> m_environment;
    unsigned m_timeoutMs;
};
