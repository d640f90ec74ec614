#pragma once

#include <glib.h>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>

// The scripts the service started, watched from its main loop: a script's
// end answers its own call, and a script whose time is up is killed with
// everything it started (stopped or not). Nothing waits for a script, so a
// script that stops or dawdles delays only its own caller. A caller (a bus
// connection) has at most one script running; a user, at most a share of
// them, whatever number of connections they open.
class RunningScripts final
{
public:
    using Ended = void (*)(bool succeeded, void *data);

    RunningScripts(unsigned timeoutMs, int perUser);

    // Why this caller may not start a script now, or null.
    const char *busyReason(const std::string &caller, uid_t user) const;

    // Watches `child`, just started for `caller`; `ended` gets how it ended,
    // once, from the main loop. The caller must not be busy.
    void watch(pid_t child, const std::string &caller, uid_t user, Ended ended, void *data);

    bool runsFor(const std::string &caller) const { return m_callers.count(caller) != 0; }

private:
    struct Script;
    static void onExit(GPid child, gint status, gpointer script);
    static gboolean onTimeUp(gpointer script);

    unsigned m_timeoutMs;
    std::set<std::string> m_callers;
    int m_perUser;
    std::map<uid_t, int> m_runningOfUser;
};
