#include "HelperService.h"

#include "BiosVersion.h"
#include "DiskSerial.h"
#include "HelperNames.h"
#include "Introspection.h"
#include "PolkitCheck.h"
#include "ShellCommand.h"
#include "SourceListWriter.h"

#include <cstdio>
#include <dbus/dbus-glib-lowlevel.h>
#include <dbus/dbus-glib.h>
#include <utility>

namespace {

// A method call waiting to be handled outside the connection's dispatch.
struct DeferredCall
{
    HelperService *service;
    DBusConnection *connection;
    DBusMessage *message;
};

void releaseDeferred(void *data)
{
    auto *call = static_cast<DeferredCall *>(data);
    dbus_message_unref(call->message);
    dbus_connection_unref(call->connection);
    delete call;
}

} // namespace

HelperService::HelperService(HelperPaths paths)
    : m_paths(std::move(paths))
{
}

bool HelperService::start()
{
    GError *error = nullptr;
    DBusGConnection *bus = dbus_g_bus_get(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        g_message("Couldn't connect to session bus : %s", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }

    DBusGProxy *busProxy = dbus_g_proxy_new_for_name(bus, "org.freedesktop.DBus",
                                                     "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus");
    guint requestResult = 0;
    const gboolean requested =
        dbus_g_proxy_call(busProxy, "RequestName", &error, G_TYPE_STRING, HELPERD_BUS_NAME,
                          G_TYPE_UINT, 0, G_TYPE_INVALID, G_TYPE_UINT, &requestResult,
                          G_TYPE_INVALID);
    g_object_unref(busProxy);
    if (!requested) {
        g_critical("Failed to acquire %s :%s", HELPERD_BUS_NAME, error ? error->message : "");
        g_clear_error(&error);
        return false;
    }

    DBusConnection *connection = dbus_g_connection_get_connection(bus);
    if (!connection) {
        std::printf("Failed to open connection to %s message bus: %s\n", "system",
                    "no connection");
        return false;
    }
    dbus_connection_add_filter(connection, &HelperService::filterMessage, this, nullptr);
    dbus_connection_setup_with_g_main(connection, nullptr);
    return true;
}

DBusHandlerResult HelperService::filterMessage(DBusConnection *connection, DBusMessage *message,
                                               void *self)
{
    const char *sender = dbus_message_get_sender(message);
    g_message("interface:%s,sender:%s", HELPERD_INTERFACE, sender ? sender : "");
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    // The call is handled from an idle source rather than here: libdbus does
    // not let a filter dispatch the connection again, and the authorization
    // check must keep the connection served while it waits.
    auto *call = new DeferredCall{static_cast<HelperService *>(self),
                                  dbus_connection_ref(connection), dbus_message_ref(message)};
    g_idle_add_full(G_PRIORITY_DEFAULT, &HelperService::handleDeferred, call, releaseDeferred);
    return DBUS_HANDLER_RESULT_HANDLED;
}

int HelperService::handleDeferred(void *data)
{
    auto *call = static_cast<DeferredCall *>(data);
    call->service->handleMethodCall(call->connection, call->message);
    return G_SOURCE_REMOVE;
}

void HelperService::handleMethodCall(DBusConnection *connection, DBusMessage *message)
{
    if (dbus_message_is_method_call(message, "org.freedesktop.DBus.Introspectable", "Introspect"))
        replyString(connection, message, introspectionDocument());
    else if (dbus_message_is_method_call(message, HELPERD_INTERFACE, "repoManage"))
        handleRepoManage(connection, message);
    else if (dbus_message_is_method_call(message, HELPERD_INTERFACE, "execShell"))
        handleExecShell(connection, message);
    else if (dbus_message_is_method_call(message, HELPERD_INTERFACE, "getBIOSVersion"))
        handleBiosVersion(connection, message);
    else if (dbus_message_is_method_call(message, HELPERD_INTERFACE, "getDiskSerialNum"))
        handleDiskSerial(connection, message);
    else
        replyError(connection, message, DBUS_ERROR_UNKNOWN_METHOD,
                   std::string("No such method: ") + (dbus_message_get_member(message)
                                                          ? dbus_message_get_member(message)
                                                          : ""));
}

void HelperService::handleRepoManage(DBusConnection *connection, DBusMessage *message)
{
    std::string text;
    if (!readStringArgument(connection, message, &text))
        return;
    g_message("repository:%s\n", text.c_str());
    const SourceListWriter writer(m_paths.sourceLists);
    const bool done = PolkitCheck::authorize(dbus_message_get_sender(message)) && writer.write(text);
    replyString(connection, message, done ? "yes" : "no");
}

void HelperService::handleExecShell(DBusConnection *connection, DBusMessage *message)
{
    std::printf("#####################################\n");
    std::fflush(stdout);
    std::string commandLine;
    if (!readStringArgument(connection, message, &commandLine))
        return;
    g_message("########shell:%s#######\n", commandLine.c_str());
    const bool done = PolkitCheck::authorize(dbus_message_get_sender(message))
                   && ShellCommand::run(commandLine);
    replyString(connection, message, done ? "yes" : "no");
}

void HelperService::handleBiosVersion(DBusConnection *connection, DBusMessage *message)
{
    if (!PolkitCheck::authorize(dbus_message_get_sender(message))) {
        replyString(connection, message, "no");
        return;
    }
    replyString(connection, message, BiosVersion::read());
}

void HelperService::handleDiskSerial(DBusConnection *connection, DBusMessage *message)
{
    if (!PolkitCheck::authorize(dbus_message_get_sender(message))) {
        replyString(connection, message, "no");
        return;
    }
    replyString(connection, message, DiskSerial::read(m_paths.diskDevice));
}

bool HelperService::readStringArgument(DBusConnection *connection, DBusMessage *message,
                                       std::string *argument)
{
    DBusError error;
    dbus_error_init(&error);
    const char *text = nullptr;
    if (!dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
        replyError(connection, message, DBUS_ERROR_INVALID_ARGS,
                   error.message ? error.message : "expected one string");
        dbus_error_free(&error);
        return false;
    }
    *argument = text;
    return true;
}

void HelperService::replyString(DBusConnection *connection, DBusMessage *message,
                                 const std::string &text)
{
    // Text read from the disk or from dmidecode need not be UTF-8, which a
    // D-Bus string must be.
    gchar *valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    DBusMessage *reply = dbus_message_new_method_return(message);
    if (reply) {
        const char *value = valid;
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID);
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
    }
    g_free(valid);
}

void HelperService::replyError(DBusConnection *connection, DBusMessage *message, const char *name,
                               const std::string &text)
{
    gchar *valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    DBusMessage *reply = dbus_message_new_error(message, name, valid);
    if (reply) {
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
    }
    g_free(valid);
}
