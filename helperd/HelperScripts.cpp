/*
 * Decides for each parsed HelperCommand which polkit action guards it, whether it may prompt, and
 * whose rights its script runs with, then starts it through the ScriptRunner. rightsFor is the
 * single check behind both permitted and start. Init runs as the owner of the named program
 * directory, the shortcut commands as the named desktop user, and removing source lists as root.
 * Outside root, a caller may name only its own directory or its own user.
 */
#include "HelperScripts.h"

#include "HelperNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <utility>

namespace {

bool refuse(std::string *reason, std::string text)
{
    *reason = std::move(text);
    return false;
}

// The program directory's owner works in it; a caller may name only a
// directory of its own.
bool programDirectoryRights(const std::string &directory, uid_t caller,
                            ScriptRunner::Rights *rights, bool *asRoot, std::string *reason)
{
    struct stat status;
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(directory.c_str(), &status) != 0)
        return refuse(reason, directory + ": " + std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        return refuse(reason, directory + ": not a folder (a link?)");
    // A root caller may name any directory; anyone else only one it owns.
    if (caller != 0 && status.st_uid != caller)
        return refuse(reason, directory + ": belongs to another user than the caller");
    // The script takes the directory owner's user and group; no user name is set, unlike the
    // shortcut case.
    rights->user = status.st_uid;
    rights->group = status.st_gid;
    rights->userName.clear();
    *asRoot = status.st_uid == 0;
    return true;
}

// Shortcuts are made on the desktop of the caller, with its rights.
bool desktopUserRights(const std::string &userName, uid_t caller, ScriptRunner::Rights *rights,
                       bool *asRoot, std::string *reason)
{
    const struct passwd *entry = ::getpwnam(userName.c_str());
    if (!entry)
        return refuse(reason, "no such user: " + userName);
    // As with Init, only a root caller may act for another user.
    if (caller != 0 && entry->pw_uid != caller)
        return refuse(reason, "the shortcut is for another user than the caller");
    rights->user = entry->pw_uid;
    rights->group = entry->pw_gid;
    rights->userName = userName;
    *asRoot = entry->pw_uid == 0;
    return true;
}

} // namespace

HelperScripts::HelperScripts(ScriptRunner runner)
    : m_runner(std::move(runner))
{
}

// Init and the two shortcut commands share no action; each kind maps to the action in
// HelperNames.h that describes it.
const char *HelperScripts::actionFor(const HelperCommand &command)
{
    switch (command.kind) {
    case HelperCommand::Kind::Init:
        return HELPERD_ACTION_INIT;
    case HelperCommand::Kind::RemoveSourceLists:
        return HELPERD_ACTION_SOURCES;
    case HelperCommand::Kind::Shortcut:
    case HelperCommand::Kind::RemoveShortcut:
        return HELPERD_ACTION_SHORTCUTS;
    }
    return HELPERD_ACTION_SOURCES;
}

bool HelperScripts::mayAsk(const HelperCommand &command)
{
    // Preparing the program directory runs at every start and needs nothing
    // the caller lacks: it is never worth a password prompt.
    return command.kind != HelperCommand::Kind::Init;
}

bool HelperScripts::rightsFor(const HelperCommand &command, uid_t caller,
                              ScriptRunner::Rights *rights, bool *asRoot, std::string *reason)
{
    switch (command.kind) {
    case HelperCommand::Kind::Init:
        // For Init, parse has left the program directory as the only argument.
        return programDirectoryRights(command.arguments.at(0), caller, rights, asRoot, reason);
    case HelperCommand::Kind::RemoveSourceLists:
        *asRoot = true;
        return true;
    case HelperCommand::Kind::Shortcut:
    case HelperCommand::Kind::RemoveShortcut:
        return desktopUserRights(command.arguments.at(0), caller, rights, asRoot, reason);
    }
    return refuse(reason, "unknown command");
}

// Runs the same checks as start without starting anything; the rights worked out are discarded.
bool HelperScripts::permitted(const HelperCommand &command, uid_t caller, std::string *reason)
{
    ScriptRunner::Rights rights;
    bool asRoot = false;
    return rightsFor(command, caller, &rights, &asRoot, reason);
}

pid_t HelperScripts::start(const HelperCommand &command, uid_t caller) const
{
    ScriptRunner::Rights rights;
    bool asRoot = false;
    std::string reason;
    // The refusal goes to standard output, flushed at once, and -1 tells the caller nothing was
    // started.
    if (!rightsFor(command, caller, &rights, &asRoot, &reason)) {
        std::printf("command refused: %s\n", reason.c_str());
        std::fflush(stdout);
        return -1;
    }
    std::vector<std::string> arguments = command.arguments;
    std::vector<std::string> alsoNeeded;
    if (command.kind == HelperCommand::Kind::Shortcut
        || command.kind == HelperCommand::Kind::RemoveShortcut) {
        // The scripts take the folder they live in first (they do not use it).
        arguments.insert(arguments.begin(), m_runner.folder());
        // Both shortcut scripts also need this shared file in the script folder.
        alsoNeeded.push_back("shortcut-common.sh");
    }
    // Work that runs as root passes no rights; otherwise the runner gets the owner's or desktop
    // user's rights.
    return m_runner.start(command.scriptName(), arguments, asRoot ? nullptr : &rights, alsoNeeded);
}
