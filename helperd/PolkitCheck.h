#pragma once

// Asks polkit whether a caller on the bus may use the helper. Waits in a
// nested main loop, so the bus connection keeps being served meanwhile and
// other calls can be handled (and finish) before this one.
class PolkitCheck final
{
public:
    // Checks that may wait at the same time; further calls are refused.
    static const int maxWaitingChecks = 32;

    static bool authorize(const char *senderBusName);
};
