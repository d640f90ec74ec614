/*
 * Fills CheckLimits from the environment only in the test build; otherwise load keeps the fixed
 * defaults and always succeeds.
 */
#include "CheckLimits.h"

#include <cstdio>
#include <cstdlib>

#ifdef SWC_HELPERD_TEST_PATHS
namespace {
bool timeoutFromEnvironment(const char *name, unsigned *timeoutMs)
{
    const char *text = std::getenv(name);
    // An unset or empty variable keeps the default.
    if (!text || !*text)
        return true;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // The whole text must be a decimal number from 1 up to one day, 86400000 ms; "5s", "0" and an
    // overflow, which strtoul caps at its largest value, are refused.
    if (*end || value == 0 || value > 24UL * 60 * 60 * 1000) {
        std::fprintf(stderr, "test build: %s is not a time-out: %s\n", name, text);
        return false;
    }
    *timeoutMs = static_cast<unsigned>(value);
    return true;
}
} // namespace

bool CheckLimits::load(CheckLimits *limits)
{
    return timeoutFromEnvironment("SWC_HELPERD_CHECK_TIMEOUT_MS", &limits->timeoutMs)
        && timeoutFromEnvironment("SWC_HELPERD_SCRIPT_TIMEOUT_MS", &limits->scriptTimeoutMs);
}
#else
bool CheckLimits::load(CheckLimits *)
{
    return true;
}
#endif
