#pragma once

#include "CheckLimits.h"
#include "HelperCommand.h"
#include "HelperPaths.h"
#include "HelperScripts.h"
#include "RunningScripts.h"
#include "WaitingChecks.h"

#include <dbus/dbus.h>
#include <string>
#include <sys/types.h>

// The helper on the system bus: owns the well-known name and answers the
// interface's methods on any object path through a message filter. Each
// call is finished from its own authorization answer (and a script's call
// from the script's end), so calls complete in the order their checks and
// scripts do, and nothing one caller waits for holds up another call.
class HelperService final
{
public:
    HelperService(HelperPaths paths, CheckLimits limits);

    // Connects to the system bus, claims the name and starts serving on the
    // default main context. False when there is nothing to serve.
    bool start();

private:
    enum class Method { RepoManage, ExecShell, BiosVersion, DiskSerial };
    struct Call;

    static DBusHandlerResult filterMessage(DBusConnection *connection, DBusMessage *message,
                                           void *self);
    static void onAuthorized(bool authorized, void *call);
    static void endCall(Call *call);

    void handleMethodCall(DBusConnection *connection, DBusMessage *message);
    void startCall(DBusConnection *connection, DBusMessage *message, Method method,
                   const std::string &argument, const HelperCommand &command);
    // False when the answer waits for a script the call started.
    bool finishCall(Call *call, bool authorized);
    bool startScript(Call *call);

    static bool methodOf(DBusMessage *message, Method *method);
    static bool callerUser(DBusConnection *connection, const char *sender, uid_t *user);
    static bool readStringArgument(DBusConnection *connection, DBusMessage *message,
                                   std::string *argument);
    static void replyString(DBusConnection *connection, DBusMessage *message,
                            const std::string &text);
    static void replyError(DBusConnection *connection, DBusMessage *message,
                           const char *name, const std::string &text);

    static const char *actionFor(Method method, const HelperCommand &command);
    static bool mayAsk(Method method, const HelperCommand &command);
    static void refuseCall(DBusConnection *connection, DBusMessage *message, const char *what,
                           const std::string &reason);

    HelperPaths m_paths;
    HelperScripts m_scripts;
    CheckLimits m_limits;
    WaitingChecks m_waiting;
    RunningScripts m_running;
};
