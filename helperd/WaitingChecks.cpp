/*
 * Counts waiting checks per user in a map, refusing a user once their count reaches the share;
 * release drops the entry when the count falls to zero.
 */
#include "WaitingChecks.h"

WaitingChecks::WaitingChecks(int perUser)
    : m_perUser(perUser)
{
}

bool WaitingChecks::tryAcquire(uid_t user)
{
    int &count = m_waiting[user];
    if (count >= m_perUser)
        return false;
    ++count;
    return true;
}

void WaitingChecks::release(uid_t user)
{
    const auto found = m_waiting.find(user);
    // A release for a user with no entry does nothing.
    if (found == m_waiting.end())
        return;
    // Users without waiting checks leave no entry behind.
    if (--found->second <= 0)
        m_waiting.erase(found);
}

int WaitingChecks::waiting(uid_t user) const
{
    const auto found = m_waiting.find(user);
    return found == m_waiting.end() ? 0 : found->second;
}
