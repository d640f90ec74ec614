#include "RunningScripts.h"

#include "ScriptRunner.h"

#include <utility>

struct RunningScripts::Script
{
    RunningScripts *owner;
    pid_t child;
    std::string caller;
    uid_t user;
    Ended ended;
    void *data;
    guint timer;
};

RunningScripts::RunningScripts(unsigned timeoutMs, int perUser)
    : m_timeoutMs(timeoutMs)
    , m_perUser(perUser)
{
}

const char *RunningScripts::busyReason(const std::string &caller, uid_t user) const
{
    if (runsFor(caller))
        return "a script of this caller is still running";
    const auto running = m_runningOfUser.find(user);
    if (running != m_runningOfUser.end() && running->second >= m_perUser)
        return "too many scripts of this user are running";
    return nullptr;
}

void RunningScripts::watch(pid_t child, const std::string &caller, uid_t user, Ended ended,
                           void *data)
{
    m_callers.insert(caller);
    ++m_runningOfUser[user];
    auto *script = new Script{this, child, caller, user, ended, data, 0};
    script->timer = g_timeout_add(m_timeoutMs, &RunningScripts::onTimeUp, script);
    g_child_watch_add(child, &RunningScripts::onExit, script);
}

gboolean RunningScripts::onTimeUp(gpointer data)
{
    auto *script = static_cast<Script *>(data);
    script->timer = 0;
    // The child watch still reaps it and answers the call.
    ScriptRunner::killGroup(script->child, script->owner->m_timeoutMs);
    return G_SOURCE_REMOVE;
}

void RunningScripts::onExit(GPid child, gint status, gpointer data)
{
    auto *script = static_cast<Script *>(data);
    g_spawn_close_pid(child);
    if (script->timer)
        g_source_remove(script->timer);
    RunningScripts *owner = script->owner;
    owner->m_callers.erase(script->caller);
    if (--owner->m_runningOfUser[script->user] <= 0)
        owner->m_runningOfUser.erase(script->user);
    const bool succeeded = ScriptRunner::succeeded(status);
    script->ended(succeeded, script->data);
    delete script;
}
