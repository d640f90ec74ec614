/*
 * Serves the helper's D-Bus methods from a message filter on the system bus connection. Each
 * method call is matched by name, its string argument is read and checked, the caller's uid is
 * asked of the bus, and a polkit check is started. A Call record carries the referenced connection
 * and message until onAuthorized hands it to finishCall. An authorized execShell call goes to the
 * running-scripts queue and is answered only when its script ends, so that Call is freed by the
 * queue's ended callback instead of by onAuthorized. WaitingChecks caps a user's pending polkit
 * checks, and RunningScripts caps their scripts.
 */
#include "HelperService.h"

#include "BiosVersion.h"
#include "DiskSerial.h"
#include "HelperNames.h"
#include "Introspection.h"
#include "LogExcerpt.h"
#include "PolkitCheck.h"
#include "SourceLineRules.h"
#include "SourceListWriter.h"

#include <cstdio>
#include <dbus/dbus-glib-lowlevel.h>
#include <dbus/dbus-glib.h>
#include <utility>

// A method call between its arrival and its authorization answer.
struct HelperService::Call
{
    HelperService *service;
    // Referenced in startCall and unreferenced in endCall, so the reply can still be sent after
    // the filter callback has returned.
    DBusConnection *connection;
    DBusMessage *message;
    Method method;
    std::string argument;
    HelperCommand command;
    // Uid from the bus daemon; it drives the per-user limits and the script rights, and its
    // WaitingChecks slot is released in onAuthorized.
    uid_t user;
    // Unique bus name of the caller: polkit checks this name, and RunningScripts queues scripts
    // per this name.
    std::string sender;
};

// m_scripts is built from m_paths after the move; this works because m_paths is declared before
// m_scripts. The one waitingPerUser limit caps both a user's pending checks and their running or
// queued scripts.
HelperService::HelperService(HelperPaths paths, CheckLimits limits)
    : m_paths(std::move(paths))
    , m_scripts(ScriptRunner(m_paths.scriptFolder, m_paths.scriptOwner, m_paths.scriptEnvironment,
                             limits.scriptTimeoutMs))
    , m_limits(limits)
    , m_waiting(limits.waitingPerUser)
    , m_running(limits.scriptTimeoutMs, limits.waitingPerUser)
{
}

bool HelperService::start()
{
    GError *error = nullptr;
    // An error may be set on failure; it is logged and then cleared.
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
    // Claims HELPERD_BUS_NAME with no flags set; only a failed call stops start.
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
    // The filter sees every incoming message, so methods are answered on any object path; this is
    // passed as the filter's data.
    dbus_connection_add_filter(connection, &HelperService::filterMessage, this, nullptr);
    // Hooks the connection into the default GLib main context, where filterMessage, the polkit
    // callbacks and the script watches all run on one thread.
    dbus_connection_setup_with_g_main(connection, nullptr);
    return true;
}

// Logs every message and lets signals, replies and errors pass on to other handlers. Every method
// call, whatever its interface, is claimed as handled.
DBusHandlerResult HelperService::filterMessage(DBusConnection *connection, DBusMessage *message,
                                               void *self)
{
    const char *sender = dbus_message_get_sender(message);
    g_message("interface:%s,sender:%s", HELPERD_INTERFACE, sender ? sender : "");
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    static_cast<HelperService *>(self)->handleMethodCall(connection, message);
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Introspect is answered on any path. Only execShell gets a parsed command. For the two
// machine-info methods, both argument and command stay empty.
void HelperService::handleMethodCall(DBusConnection *connection, DBusMessage *message)
{
    if (dbus_message_is_method_call(message, "org.freedesktop.DBus.Introspectable", "Introspect")) {
        replyString(connection, message, introspectionDocument());
        return;
    }
    Method method;
    if (!methodOf(message, &method)) {
        const char *member = dbus_message_get_member(message);
        replyError(connection, message, DBUS_ERROR_UNKNOWN_METHOD,
                   std::string("No such method: ") + (member ? member : ""));
        return;
    }
    // Arguments are checked before polkit is asked: a call that could never
    // be carried out gets "no" without a password prompt.
    std::string argument;
    HelperCommand command;
    // Example: a repoManage whose text SourceLineRules rejects is answered "no" here, with no uid
    // lookup and no polkit prompt.
    if (method == Method::RepoManage) {
        if (!readStringArgument(connection, message, &argument))
            return;
        g_message("repository:%s\n", logExcerpt(argument).c_str());
        if (const char *error = SourceLineRules::textError(argument)) {
            refuseCall(connection, message, "repository", error);
            return;
        }
    } else if (method == Method::ExecShell) {
        std::printf("#####################################\n");
        std::fflush(stdout);
        if (!readStringArgument(connection, message, &argument))
            return;
        g_message("########shell:%s#######\n", logExcerpt(argument).c_str());
        std::string reason;
        if (!HelperCommand::parse(argument, &command, &reason)) {
            refuseCall(connection, message, "command", reason);
            return;
        }
    }
    startCall(connection, message, method, argument, command);
}

// A refusal is an ordinary "no" string reply, not a D-Bus error; the reason goes only to stdout.
void HelperService::refuseCall(DBusConnection *connection, DBusMessage *message, const char *what,
                               const std::string &reason)
{
    std::printf("%s refused: %s\n", what, reason.c_str());
    std::fflush(stdout);
    replyString(connection, message, "no");
}

const char *HelperService::actionFor(Method method, const HelperCommand &command)
{
    switch (method) {
    case Method::RepoManage:
        return HELPERD_ACTION_SOURCES;
    case Method::ExecShell:
        return HelperScripts::actionFor(command);
    case Method::BiosVersion:
    case Method::DiskSerial:
        return HELPERD_ACTION_MACHINE_INFO;
    }
    // Reached only for a Method value outside the enum, and it falls back to the sources action.
    return HELPERD_ACTION_SOURCES;
}

bool HelperService::mayAsk(Method method, const HelperCommand &command)
{
    switch (method) {
    case Method::RepoManage:
        return true;
    case Method::ExecShell:
        return HelperScripts::mayAsk(command);
    case Method::BiosVersion:
    case Method::DiskSerial:
        // Asked at every start; never worth a password prompt.
        return false;
    }
    // Reached only for a Method value outside the enum; no prompt is allowed then.
    return false;
}

// Matches interface and member exactly, so a method of another interface or a misspelt member gets
// UnknownMethod.
bool HelperService::methodOf(DBusMessage *message, Method *method)
{
    static const struct
    {
        const char *name;
        Method method;
    } methods[] = {{"repoManage", Method::RepoManage},
                   {"execShell", Method::ExecShell},
                   {"getBIOSVersion", Method::BiosVersion},
                   {"getDiskSerialNum", Method::DiskSerial}};
    for (const auto &entry : methods) {
        if (dbus_message_is_method_call(message, HELPERD_INTERFACE, entry.name)) {
            *method = entry.method;
            return true;
        }
    }
    return false;
}

// The checks run from cheapest and most final to costliest: the uid lookup, then the command's
// permission for that uid, then the user's script share, and only then a slot among the user's
// waiting checks. Every path after a successful tryAcquire must release that slot.
void HelperService::startCall(DBusConnection *connection, DBusMessage *message, Method method,
                              const std::string &argument, const HelperCommand &command)
{
    const char *sender = dbus_message_get_sender(message);
    uid_t user = 0;
    if (!sender || !callerUser(connection, sender, &user)) {
        replyString(connection, message, "no");
        return;
    }
    std::string reason;
    if (method == Method::ExecShell && !HelperScripts::permitted(command, user, &reason)) {
        refuseCall(connection, message, "command", reason);
        return;
    }
    // A user with a full share of scripts is not even asked about another.
    if (method == Method::ExecShell) {
        if (const char *busy = m_running.busyReason(user)) {
            refuseCall(connection, message, "command", busy);
            return;
        }
    }
    if (!m_waiting.tryAcquire(user)) {
        std::printf("Error checking authorization: too many checks of user %u waiting\n",
                    static_cast<unsigned>(user));
        std::fflush(stdout);
        replyString(connection, message, "no");
        return;
    }
    // The Call takes its own references to the connection and message, so both live on after this
    // callback returns.
    auto *call = new Call{this,   dbus_connection_ref(connection), dbus_message_ref(message),
                          method, argument, command, user, sender};
    // onAuthorized runs later from the main loop, never from inside start, so the Call is complete
    // before it can be used.
    PolkitCheck::start(sender, actionFor(method, command), mayAsk(method, command),
                       m_limits.timeoutMs, &HelperService::onAuthorized, call);
}

void HelperService::onAuthorized(bool authorized, void *data)
{
    // The waiting slot is released before the call is finished, so a script this call starts does
    // not also count as a pending check. When finishCall returns false, the script's ended
    // callback owns the Call and frees it.
    auto *call = static_cast<Call *>(data);
    call->service->m_waiting.release(call->user);
    if (call->service->finishCall(call, authorized))
        endCall(call);
}

// Drops the references taken in startCall and frees the record; the Call must not be used
// afterwards.
void HelperService::endCall(Call *call)
{
    dbus_message_unref(call->message);
    dbus_connection_unref(call->connection);
    delete call;
}

// Every branch except a started script replies here: "no" unless the call was authorized and its
// work succeeded. repoManage yields "yes" only when the source list was written; the machine-info
// methods reply with the value read.
bool HelperService::finishCall(Call *call, bool authorized)
{
    std::string reply = "no";
    switch (call->method) {
    case Method::RepoManage:
        if (authorized && SourceListWriter(m_paths.sourceLists).write(call->argument))
            reply = "yes";
        break;
    case Method::ExecShell:
        // Returning false hands the Call to RunningScripts. An authorized call whose script could
        // not be queued falls through to "no".
        if (authorized && startScript(call))
            return false;
        break;
    case Method::BiosVersion:
        if (authorized)
            reply = BiosVersion::read();
        break;
    case Method::DiskSerial:
        if (authorized)
            reply = DiskSerial::read(m_paths.diskDevice);
        break;
    }
    replyString(call->connection, call->message, reply);
    return true;
}

bool HelperService::startScript(Call *call)
{
    // The caller's scripts run one after the other; the call is answered
    // when its own script has ended.
    const HelperScripts &scripts = m_scripts;
    // The start lambda holds a reference to the member m_scripts, and start checks the permission
    // again at the moment the script runs. The ended lambda replies and frees the Call. It may run
    // inside enqueue when the script does not start; enqueue still returns true then, so
    // finishCall must not touch the Call afterwards.
    const bool queued = m_running.enqueue(
        call->sender, call->user, [&scripts, call] { return scripts.start(call->command, call->user); },
        [call](bool succeeded) {
            replyString(call->connection, call->message, succeeded ? "yes" : "no");
            endCall(call);
        });
    // Between startCall's busy check and now, other authorized calls of the same user may have
    // filled the share, so enqueue can still refuse.
    if (!queued) {
        std::printf("command refused: %s\n", m_running.busyReason(call->user));
        std::fflush(stdout);
    }
    return queued;
}

// dbus_bus_get_unix_user returns (unsigned long)-1 on failure; either sign of failure refuses the
// call.
bool HelperService::callerUser(DBusConnection *connection, const char *sender, uid_t *user)
{
    // The bus daemon itself answers this at once; a caller cannot delay it.
    DBusError error;
    dbus_error_init(&error);
    const unsigned long uid = dbus_bus_get_unix_user(connection, sender, &error);
    if (dbus_error_is_set(&error) || uid == static_cast<unsigned long>(-1)) {
        std::printf("Error checking authorization: unknown caller %s: %s\n", sender,
                    error.message ? error.message : "");
        std::fflush(stdout);
        dbus_error_free(&error);
        return false;
    }
    *user = static_cast<uid_t>(uid);
    return true;
}

// Accepts exactly one string argument. Any other signature gets an InvalidArgs D-Bus error that
// tells the caller why. text points into the message and is copied before return.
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
        // The string is appended through the address of a char pointer, as
        // dbus_message_append_args expects.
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
    // The error text is made valid UTF-8 too, since it can carry a member name taken from the
    // caller's message.
    gchar *valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    DBusMessage *reply = dbus_message_new_error(message, name, valid);
    if (reply) {
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
    }
    g_free(valid);
}
