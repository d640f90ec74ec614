#pragma once

#include "HelperPaths.h"

#include <dbus/dbus.h>
#include <string>

// The helper on the system bus: owns the well-known name and answers the
// interface's methods on any object path through a message filter.
class HelperService final
{
public:
    explicit HelperService(HelperPaths paths);

    // Connects to the system bus, claims the name and starts serving on the
    // default main context. False when there is nothing to serve.
    bool start();

private:
    static DBusHandlerResult filterMessage(DBusConnection *connection, DBusMessage *message,
                                           void *self);
    static int handleDeferred(void *call);

    void handleMethodCall(DBusConnection *connection, DBusMessage *message);
    void handleRepoManage(DBusConnection *connection, DBusMessage *message);
    void handleExecShell(DBusConnection *connection, DBusMessage *message);
    void handleBiosVersion(DBusConnection *connection, DBusMessage *message);
    void handleDiskSerial(DBusConnection *connection, DBusMessage *message);

    static bool readStringArgument(DBusConnection *connection, DBusMessage *message,
                                   std::string *argument);
    static void replyString(DBusConnection *connection, DBusMessage *message,
                            const std::string &text);
    static void replyError(DBusConnection *connection, DBusMessage *message,
                           const char *name, const std::string &text);

    HelperPaths m_paths;
};
