#pragma once

// How long an authorization check may wait and how many may wait per
// calling user. The installed service uses fixed values; the test build
// may shorten the time-out through its own environment.
struct CheckLimits
{
    // Long enough for a user to read the dialog and type a password.
    unsigned timeoutMs = 5 * 60 * 1000;
    int waitingPerUser = 16;

    // False when the test build was given a time-out it cannot read.
    static bool load(CheckLimits *limits);
};
