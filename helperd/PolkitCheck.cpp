/*
 * Runs each polkit check asynchronously on the default main context; a PendingCheck holds the
 * caller's callback, a cancellable and a timeout source. Every path ends in finish, which removes
 * a pending timer, drops the cancellable, calls done once and frees the check. finish is reached
 * from onCheckFinished when polkit answers or reports an error, including the cancellation that
 * onCheckTimedOut causes. When no authority could be had, it is reached from an idle callback.
 */
#include "PolkitCheck.h"

#include <cstdio>
#include <polkit/polkit.h>

namespace {

struct PendingCheck
{
    PolkitCheck::Done done = nullptr;
    void *data = nullptr;
    GCancellable *cancellable = nullptr;
    guint timeoutSource = 0;
    // Set only by the timer, so a cancelled check is logged as a timeout instead of with polkit's
    // error text.
    bool timedOut = false;
};

void printCheckError(const char *text)
{
    std::printf("Error checking authorization: %s\n", text);
    std::fflush(stdout);
}

void finish(PendingCheck *check, bool authorized)
{
    // timeoutSource is zero once the timer has fired, so only a still-pending timer is removed.
    if (check->timeoutSource)
        g_source_remove(check->timeoutSource);
    if (check->cancellable)
        g_object_unref(check->cancellable);
    check->done(authorized, check->data);
    delete check;
}

bool verdictOf(PolkitAuthorizationResult *result)
{
    const char *verdict = "not authorized";
    if (polkit_authorization_result_get_is_authorized(result))
        verdict = "authorized";
    else if (polkit_authorization_result_get_is_challenge(result))
        verdict = "challenge";
    std::printf("Authorization result: %s\n", verdict);
    std::fflush(stdout);
    return polkit_authorization_result_get_is_authorized(result);
}

void onCheckFinished(GObject *source, GAsyncResult *asyncResult, gpointer data)
{
    auto *check = static_cast<PendingCheck *>(data);
    GError *error = nullptr;
    PolkitAuthorizationResult *result =
        polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), asyncResult, &error);
    bool authorized = false;
    if (!result) {
        printCheckError(check->timedOut ? "no answer in time" : (error ? error->message : ""));
        g_clear_error(&error);
    } else {
        authorized = verdictOf(result);
        g_object_unref(result);
    }
    // The authority is kept alive by the running check; release it now.
    g_object_unref(source);
    finish(check, authorized);
}

gboolean onCheckTimedOut(gpointer data)
{
    // Cancelling makes polkit complete the check with an error, which ends
    // it through onCheckFinished like any other answer.
    auto *check = static_cast<PendingCheck *>(data);
    check->timeoutSource = 0;
    check->timedOut = true;
    g_cancellable_cancel(check->cancellable);
    return G_SOURCE_REMOVE;
}

// Runs from idle so that done is never called inside start, as the header promises.
gboolean reportUnavailable(gpointer data)
{
    finish(static_cast<PendingCheck *>(data), false);
    return G_SOURCE_REMOVE;
}

} // namespace

void PolkitCheck::start(const char *senderBusName, const char *actionId, bool mayAsk,
                        unsigned timeoutMs, Done done, void *data)
{
    auto *check = new PendingCheck;
    check->done = done;
    check->data = data;

    GError *error = nullptr;
    // A null sender skips the authority entirely and is reported as "no caller".
    PolkitAuthority *authority = senderBusName ? polkit_authority_get_sync(nullptr, &error) : nullptr;
    if (!authority) {
        printCheckError(error ? error->message : "no caller");
        g_clear_error(&error);
        g_idle_add(reportUnavailable, check);
        return;
    }

    check->cancellable = g_cancellable_new();
    PolkitSubject *subject = polkit_system_bus_name_new(senderBusName);
    // Only an "authorized" answer counts: a "challenge" (the user could
    // still authenticate) is a refusal like any other.
    const PolkitCheckAuthorizationFlags flags =
        mayAsk ? POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION
               : POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE;
    polkit_authority_check_authorization(authority, subject, actionId, nullptr, flags,
                                         check->cancellable, onCheckFinished, check);
    g_object_unref(subject);
    // The timer is added after the check has started. Both callbacks run on the main loop, so
    // timeoutSource is set before either can run.
    check->timeoutSource = g_timeout_add(timeoutMs, onCheckTimedOut, check);
}
