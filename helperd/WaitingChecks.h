#pragma once

#include <map>
#include <sys/types.h>

// Counts the authorization checks that wait for an answer, per calling
// user. A user who keeps checks waiting (a polkit agent that never answers)
// uses up only their own share; other users are still checked.
class WaitingChecks final
{
public:
    explicit WaitingChecks(int perUser);

    // Counts one more waiting check of the user; false, counting nothing,
    // when the user already has their share waiting.
    bool tryAcquire(uid_t user);
    // The user's check got its answer (or gave up).
    void release(uid_t user);

    int waiting(uid_t user) const;

private:
    int m_perUser;
    std::map<uid_t, int> m_waiting;
};
