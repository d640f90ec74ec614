// GLib headers first: Qt's keyword macros would clash with their names.
#include <dbus/dbus-glib-lowlevel.h>
#include <dbus/dbus-glib.h>

#include "base/BaseLog.h"
#include "base/HelperClient.h"

#include <QDebug>

namespace {
const char kBusName[] = "org.polkit.orbsoftwarecenter";
const char kObjectPath[] = "/";
const char kInterface[] = "org.polkit.orbsoftwarecenter.interface";
const QString kNo = QStringLiteral("no");
} // namespace

HelperClient::HelperClient(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
}

QString HelperClient::repoManage(const QString &sourceListText) const
{
    QByteArray argument;
    QString reply;
    if (!encodeArgument(sourceListText, &argument) || !call("repoManage", &argument, &reply))
        return kNo;
    return reply;
}

QString HelperClient::execShell(const QString &commandLine) const
{
    QByteArray argument;
    QString reply;
    if (!encodeArgument(commandLine, &argument) || !call("execShell", &argument, &reply))
        return kNo;
    return reply;
}

QString HelperClient::getBIOSVersion() const
{
    QString reply;
    return call("getBIOSVersion", nullptr, &reply) ? reply : QString();
}

QString HelperClient::getDiskSerialNum() const
{
    QString reply;
    return call("getDiskSerialNum", nullptr, &reply) ? reply : QString();
}

bool HelperClient::encodeArgument(const QString &text, QByteArray *bytes)
{
    *bytes = text.toLatin1();
    // A bus string cannot hold a zero byte (the text would be cut short) and
    // must be UTF-8; refuse such text rather than send a changed command.
    if (bytes->contains('\0') || !g_utf8_validate(bytes->constData(), bytes->size(), nullptr)) {
        qCDebug(baseLog) << "helper call refused: the argument holds a zero byte or is not UTF-8";
        return false;
    }
    return true;
}

bool HelperClient::call(const char *method, const QByteArray *argument, QString *reply) const
{
    // A private connection on a private main context for every call: the
    // call may come from any thread, and nothing of it is left to be
    // dispatched by the GUI thread afterwards.
    GMainContext *context = g_main_context_new();
    GError *error = nullptr;
    DBusGConnection *bus = dbus_g_bus_get_private(DBUS_BUS_SYSTEM, context, &error);
    if (!bus) {
        qCDebug(baseLog) << "helper call" << method << "failed: no system bus:" << error->message;
        g_clear_error(&error);
        g_main_context_unref(context);
        return false;
    }
    DBusConnection *connection = dbus_g_connection_get_connection(bus);
    // A lost bus must not end the program.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);

    DBusGProxy *proxy = dbus_g_proxy_new_for_name(bus, kBusName, kObjectPath, kInterface);
    dbus_g_proxy_set_default_timeout(proxy, m_timeoutMs);
    gchar *text = nullptr;
    gboolean ok;
    if (argument)
        ok = dbus_g_proxy_call(proxy, method, &error, G_TYPE_STRING, argument->constData(),
                               G_TYPE_INVALID, G_TYPE_STRING, &text, G_TYPE_INVALID);
    else
        ok = dbus_g_proxy_call(proxy, method, &error, G_TYPE_INVALID, G_TYPE_STRING, &text,
                               G_TYPE_INVALID);
    if (ok)
        *reply = QString::fromUtf8(text);
    else
        qCDebug(baseLog) << "helper call" << method << "failed:" << (error ? error->message : "");
    g_free(text);
    g_clear_error(&error);

    g_object_unref(proxy);
    dbus_connection_close(connection);
    dbus_g_connection_unref(bus);
    g_main_context_unref(context);
    return ok;
}
