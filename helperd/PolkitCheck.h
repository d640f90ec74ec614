#pragma once

// Asks polkit whether a caller on the bus may use the helper, without
// waiting for the answer: the main loop goes on serving every other call,
// and the answer arrives through a callback.
class PolkitCheck final
{
public:
    using Done = void (*)(bool authorized, void *data);

    // Starts the check of `actionId` for the caller's unique bus name; with
    // `mayAsk` polkit may ask the user to authenticate. `done` runs exactly
    // once, from the main loop, never from inside start(): with the verdict,
    // or with false when polkit cannot be asked, fails, or has not answered
    // within timeoutMs (the check is then cancelled).
    static void start(const char *senderBusName, const char *actionId, bool mayAsk,
                      unsigned timeoutMs, Done done, void *data);
};
