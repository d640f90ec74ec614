#include "PolkitCheck.h"

#include "HelperNames.h"

#include <cstdio>
#include <polkit/polkit.h>

namespace {

// Checks waiting in nested main loops right now.
int waitingChecks = 0;

struct PendingCheck
{
    GMainLoop *loop = nullptr;
    bool authorized = false;
};

void onCheckFinished(GObject *source, GAsyncResult *asyncResult, gpointer data)
{
    auto *check = static_cast<PendingCheck *>(data);
    GError *error = nullptr;
    PolkitAuthorizationResult *result =
        polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), asyncResult, &error);
    if (!result) {
        std::printf("Error checking authorization: %s\n", error ? error->message : "");
        g_clear_error(&error);
    } else {
        const char *verdict = "not authorized";
        if (polkit_authorization_result_get_is_authorized(result))
            verdict = "authorized";
        else if (polkit_authorization_result_get_is_challenge(result))
            verdict = "challenge";
        std::printf("Authorization result: %s\n", verdict);
        check->authorized = polkit_authorization_result_get_is_authorized(result);
        g_object_unref(result);
    }
    std::fflush(stdout);
    g_main_loop_quit(check->loop);
}

} // namespace

bool PolkitCheck::authorize(const char *senderBusName)
{
    if (!senderBusName)
        return false;
    // Every waiting check holds one more nested main loop on the stack, and
    // any local user can keep checks waiting: past the limit, refuse rather
    // than let the stack grow without bound.
    if (waitingChecks >= maxWaitingChecks) {
        std::printf("Error checking authorization: %s\n", "too many checks waiting");
        std::fflush(stdout);
        return false;
    }
    GError *error = nullptr;
    PolkitAuthority *authority = polkit_authority_get_sync(nullptr, &error);
    if (!authority) {
        std::printf("Error checking authorization: %s\n", error ? error->message : "");
        std::fflush(stdout);
        g_clear_error(&error);
        return false;
    }

    PendingCheck check;
    check.loop = g_main_loop_new(nullptr, FALSE);
    GCancellable *cancellable = g_cancellable_new();
    PolkitSubject *subject = polkit_system_bus_name_new(senderBusName);

    polkit_authority_check_authorization(authority, subject, HELPERD_POLKIT_ACTION, nullptr,
                                         POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION,
                                         cancellable, onCheckFinished, &check);
    ++waitingChecks;
    g_main_loop_run(check.loop);
    --waitingChecks;

    g_main_loop_unref(check.loop);
    g_object_unref(authority);
    g_object_unref(subject);
    g_object_unref(cancellable);
    return check.authorized;
}
