/*
 * Keeps a queue of script jobs per caller name, whose front job is the running one, and a count
 * per uid of jobs running or waiting. enqueue counts the job and starts it when the queue was
 * empty. startNext starts the front job, finishing at once any job that fails to start, and sets a
 * timer and a child watch through a Watch record. onExit frees the Watch, finishes the front job
 * and starts the next one; onTimeUp only kills, leaving the exit to the child watch.
 */
#include "RunningScripts.h"

#include "ScriptRunner.h"

#include <utility>

struct RunningScripts::Watch
{
    RunningScripts *owner;
    pid_t child;
    std::string caller;
    guint timer;
};

RunningScripts::RunningScripts(unsigned timeoutMs, int perUser)
    : m_timeoutMs(timeoutMs)
    , m_perUser(perUser)
{
}

// Example: with perUser 2 and two jobs of uid 1000 counted, a third is refused, whichever
// connections they came from.
const char *RunningScripts::busyReason(uid_t user) const
{
    const auto found = m_ofUser.find(user);
    if (found != m_ofUser.end() && found->second >= m_perUser)
        return "too many scripts of this user are running or waiting";
    return nullptr;
}

std::size_t RunningScripts::queuedFor(const std::string &caller) const
{
    const auto found = m_queues.find(caller);
    return found == m_queues.end() ? 0 : found->second.size();
}

bool RunningScripts::enqueue(const std::string &caller, uid_t user, Start start, Ended ended)
{
    if (busyReason(user))
        return false;
    ++m_ofUser[user];
    std::deque<Job> &queue = m_queues[caller];
    queue.push_back(Job{user, std::move(start), std::move(ended)});
    if (queue.size() == 1)
        startNext(caller);
    return true;
}

void RunningScripts::startNext(const std::string &caller)
{
    for (;;) {
        const auto found = m_queues.find(caller);
        if (found == m_queues.end() || found->second.empty())
            return;
        const pid_t child = found->second.front().start();
        if (child >= 0) {
            auto *watch = new Watch{this, child, caller, 0};
            watch->timer = g_timeout_add(m_timeoutMs, &RunningScripts::onTimeUp, watch);
            g_child_watch_add(child, &RunningScripts::onExit, watch);
            return;
        }
        // Not started: answered at once, and the next one's turn.
        finish(caller, false);
    }
}

void RunningScripts::finish(const std::string &caller, bool succeeded)
{
    std::deque<Job> &queue = m_queues[caller];
    Job job = std::move(queue.front());
    queue.pop_front();
    if (queue.empty())
        m_queues.erase(caller);
    // The count is erased at zero, so busyReason finds no entry for an idle user.
    if (--m_ofUser[job.user] <= 0)
        m_ofUser.erase(job.user);
    // ended runs last, after the bookkeeping, so the queue and counts are consistent whatever
    // ended does.
    job.ended(succeeded);
}

gboolean RunningScripts::onTimeUp(gpointer data)
{
    auto *watch = static_cast<Watch *>(data);
    watch->timer = 0;
    // The child watch still reaps it and answers the call.
    ScriptRunner::killGroup(watch->child, watch->owner->m_timeoutMs);
    return G_SOURCE_REMOVE;
}

void RunningScripts::onExit(GPid child, gint status, gpointer data)
{
    auto *watch = static_cast<Watch *>(data);
    g_spawn_close_pid(child);
    if (watch->timer)
        g_source_remove(watch->timer);
    RunningScripts *owner = watch->owner;
    // The caller is copied out before the Watch that holds it is deleted.
    const std::string caller = watch->caller;
    delete watch;
    owner->finish(caller, ScriptRunner::succeeded(status));
    owner->startNext(caller);
}
