#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs the service's own scripts: "/bin/sh FOLDER/SCRIPT ARGUMENTS...", no
// shell ever reads a caller's text. A script runs only from a folder that
// nobody but its owner can change (see isTrustedFile), with standard input
// from /dev/null, none of the service's other open files, and optionally
// with the rights of a user instead of root. How it ended is printed as
// before ("exit status value = ..."). A script still running after the time
// limit is killed with everything it started: the service serves nobody
// while a script runs.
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

    // True when the script ran and exited with status 0. `rights` null: the
    // script runs with the service's own rights. `alsoNeeded` are files of
    // the folder the script reads (they are checked like the script).
    bool run(const std::string &script, const std::vector<std::string> &arguments,
             const Rights *rights, const std::vector<std::string> &alsoNeeded = {}) const;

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
