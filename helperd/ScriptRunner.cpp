/*
 * Starts a service script under /bin/sh in a forked child, after checking that the script and
 * every file it needs lie in a chain of folders that only the trusted owner or root can change.
 * The child gets /dev/null as input, closes inherited descriptors above stderr, leads its own
 * process group, and can drop to a given user and group. It runs from / with only the configured
 * environment. killGroup ends such a group on timeout, and succeeded reads the exit status through
 * ShellCommand.
 */
#include "ScriptRunner.h"

#include "ShellCommand.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

const char kShell[] = "/bin/sh";

bool refuse(std::string *reason, const std::string &path, const char *why)
{
    *reason = path + ": " + why;
    return false;
}

std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    // Example: "/usr/share/x" gives "/usr/share", "/usr" gives "/", and a path with no slash gives
    // "/".
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execScript(const std::vector<char *> &argv, const std::vector<char *> &envp,
                             const ScriptRunner::Rights *rights)
{
    const int input = ::open("/dev/null", O_RDONLY);
    // A failed setup step exits with 126 and a failed exec with 127, so the status shows which
    // stage failed.
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0)
        ::_exit(126);
    // The bus connection and anything else the service holds stay with it.
    ::close_range(3, ~0U, 0);
    // A group of its own, so a script that overstays goes with its children.
    ::setpgid(0, 0);
    if (rights) {
        // An empty userName clears every supplementary group instead of loading that user's
        // groups.
        const bool groupsSet = rights->userName.empty()
                                   ? ::setgroups(0, nullptr) == 0
                                   : ::initgroups(rights->userName.c_str(), rights->group) == 0;
        // Groups and gid are set before uid, since a non-root process can no longer change them
        // after setuid.
        if (!groupsSet || ::setgid(rights->group) != 0 || ::setuid(rights->user) != 0)
            ::_exit(126);
        // Dropping must be for good.
        if (rights->user != 0 && ::setuid(0) == 0)
            ::_exit(126);
    }
    if (::chdir("/") != 0)
        ::_exit(126);
    ::execve(kShell, argv.data(), envp.data());
    ::_exit(127);
}

} // namespace

ScriptRunner::ScriptRunner(std::string folder, uid_t trustedOwner,
                           std::vector<std::string> environment, unsigned timeoutMs)
    : m_folder(std::move(folder))
    , m_trustedOwner(trustedOwner)
    , m_environment(std::move(environment))
    , m_timeoutMs(timeoutMs)
{
}

// lstat is used throughout, so a symlink is refused rather than followed, both at the path and at
// each folder above it. The file must belong to owner and be unwritable by group and others. Each
// folder above may belong to owner or root, and may be writable by others only when it is sticky.
// Example: a script owned by owner under root-owned 0755 folders passes; under a 0777 folder
// without the sticky bit it is refused.
bool ScriptRunner::isTrustedFile(const std::string &path, uid_t owner, std::string *reason)
{
    if (path.empty() || path[0] != '/')
        return refuse(reason, path, "not an absolute path");
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return refuse(reason, path, std::strerror(errno));
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return refuse(reason, path, "neither a file nor a folder (a link?)");
    if (status.st_uid != owner)
        return refuse(reason, path, "belongs to another user");
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(reason, path, "others may change it");
    // Every folder above must keep others from replacing what is in it.
    for (std::string folder = parentOf(path);; folder = parentOf(folder)) {
        if (::lstat(folder.c_str(), &status) != 0)
            return refuse(reason, folder, std::strerror(errno));
        if (!S_ISDIR(status.st_mode))
            return refuse(reason, folder, "not a folder (a link?)");
        if (status.st_uid != owner && status.st_uid != 0)
            return refuse(reason, folder, "belongs to another user");
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(status.st_mode & S_ISVTX))
            return refuse(reason, folder, "others may change it");
        if (folder == "/")
            return true;
    }
}

pid_t ScriptRunner::start(const std::string &script, const std::vector<std::string> &arguments,
                          const Rights *rights, const std::vector<std::string> &alsoNeeded) const
{
    std::string reason;
    // The script is checked first, so its refusal is the one reported.
    std::vector<std::string> files{script};
    files.insert(files.end(), alsoNeeded.begin(), alsoNeeded.end());
    for (const std::string &name : files) {
        if (!isTrustedFile(m_folder + "/" + name, m_trustedOwner, &reason)) {
            std::printf("script not run: %s\n", reason.c_str());
            std::fflush(stdout);
            return -1;
        }
    }

    // argv and envp are built before fork, since the child may only make async-signal-safe calls
    // and must not allocate.
    const std::string scriptPath = m_folder + "/" + script;
    // argv[0] is "sh" and the script path is the shell's first argument, so the script itself need
    // not be executable.
    std::vector<char *> argv{const_cast<char *>("sh"), const_cast<char *>(scriptPath.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &entry : m_environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::printf("system error!");
        std::fflush(stdout);
        return -1;
    }
    if (child == 0)
        execScript(argv, envp, rights);
    // Also from this side: the group exists before anyone may need to kill
    // it, whichever of the two runs first.
    ::setpgid(child, child);
    return child;
}

bool ScriptRunner::succeeded(int waitStatus)
{
    return ShellCommand::succeeded(waitStatus);
}

// The negative pid signals the whole group the child leads, and the second kill reaches the child
// itself. SIGKILL also ends stopped processes. timeoutMs is used only in the log line.
void ScriptRunner::killGroup(pid_t child, unsigned timeoutMs)
{
    std::printf("script killed: still running after %u ms\n", timeoutMs);
    std::fflush(stdout);
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
}
