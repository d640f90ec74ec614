#pragma once

// How long an authorization check may wait, how many may wait per calling
// user and how long a script may run. The installed service uses fixed
// values; the test build may shorten the time-outs through its own
// environment.
struct CheckLimits
{
    // Long enough for a user to read the dialog and type a password.
    unsigned timeoutMs = 5 * 60 * 1000;
    int waitingPerUser = 16;
    // How long one of the service's scripts may run; they do small chores.
    unsigned scriptTimeoutMs = 60 * 1000;

    // False when the test build was given a time-out it cannot read.
    static bool load(CheckLimits *limits);
};
