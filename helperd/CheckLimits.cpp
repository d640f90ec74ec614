#include "CheckLimits.h"

#include <cstdio>
#include <cstdlib>

#ifdef SWC_HELPERD_TEST_PATHS
bool CheckLimits::load(CheckLimits *limits)
{
    const char *text = std::getenv("SWC_HELPERD_CHECK_TIMEOUT_MS");
    if (!text || !*text)
        return true;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end || value == 0 || value > 24UL * 60 * 60 * 1000) {
        std::fprintf(stderr, "test build: SWC_HELPERD_CHECK_TIMEOUT_MS is not a time-out: %s\n", text);
        return false;
    }
    limits->timeoutMs = static_cast<unsigned>(value);
    return true;
}
#else
bool CheckLimits::load(CheckLimits *)
{
    return true;
}
#endif
