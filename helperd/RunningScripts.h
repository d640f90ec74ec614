#pragma once

#include <deque>
#include <functional>
#include <glib.h>
#include <map>
#include <string>
#include <sys/types.h>

// The scripts the service runs, watched from its main loop: a script's end
// answers its own call, and a script whose time is up is killed with
// everything it started (stopped or not). Nothing waits for a script, so a
// script that stops or dawdles delays only its own caller. A caller (a bus
// connection) has at most one script running; its further scripts wait
// their turn. A user has at most a share of scripts running or waiting,
// whatever number of connections they open.
class RunningScripts final
{
public:
    // Starts the script: its process id, or -1 when it was not started.
    using Start = std::function<pid_t()>;
    // How the script ended (false also when it did not start).
    using Ended = std::function<void(bool succeeded)>;

    RunningScripts(unsigned timeoutMs, int perUser);

    // Why the user may not have one more script now, or null.
    const char *busyReason(uid_t user) const;

    // Starts the script now, or once the caller's running script has
    // ended; `ended` is called once, from the main loop or, for a script
    // that does not start, from here. False (and nothing called) when the
    // user is busy.
    bool enqueue(const std::string &caller, uid_t user, Start start, Ended ended);

    // Scripts of the caller running or waiting.
    std::size_t queuedFor(const std::string &caller) const;

private:
    struct Job
    {
        uid_t user;
        Start start;
        Ended ended;
    };
    struct Watch;

    void startNext(const std::string &caller);
    void finish(const std::string &caller, bool succeeded);
    static void onExit(GPid child, gint status, gpointer watch);
    static gboolean onTimeUp(gpointer watch);

    unsigned m_timeoutMs;
    int m_perUser;
    // Per caller; the front job is the running one.
    std::map<std::string, std::deque<Job>> m_queues;
    std::map<uid_t, int> m_ofUser;
};
