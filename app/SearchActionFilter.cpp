/*
 * Connects to the system bus, adds a match rule for the search interface and installs
 * filterFunction, which passes each dispatched message to handle(). handle() reads the one string
 * argument, asks the bus daemon whether the sender runs as this process's user, throttles raises
 * with an elapsed timer and hands the capped keyword to the window. The destructor removes the
 * filter before dropping its reference to the connection, because the filter's context pointer is
 * this object.
 */
#include "app/SearchActionFilter.h"

#include "app/AppLog.h"
#include "ui/MainWindow.h"

#include <QDebug>

#include <dbus/dbus-glib-lowlevel.h>
#include <dbus/dbus.h>
#include <unistd.h>

namespace {

const char kInterface[] = "org.polkit.zudarivodidaravuz.interface";
const char kMatchRule[] = "type='signal',interface='org.polkit.zudarivodidaravuz.interface'";

DBusHandlerResult filterFunction(DBusConnection *connection, DBusMessage *message, void *context);

} // namespace

SearchActionFilter::SearchActionFilter(MainWindow *window)
    : m_window(window)
    , m_ownUid(::getuid())
{
}

SearchActionFilter::~SearchActionFilter()
{
    if (!m_connection)
        return;
    // The filter goes first: the connection may outlive this object, and a later dispatch would
    // call filterFunction with a dangling context.
    dbus_connection_remove_filter(m_connection, filterFunction, this);
    dbus_connection_unref(m_connection);
}

const char *SearchActionFilter::interfaceName()
{
    return kInterface;
}

QString SearchActionFilter::cappedKeyword(const QString &keyword)
{
    if (keyword.size() <= maxKeywordLength)
        return keyword;
    // Example: with maxKeywordLength 100, a keyword of 150 UTF-16 units whose unit at index 99 is
    // a high surrogate is cut to 99 units instead of 100.
    int length = maxKeywordLength;
    if (keyword.at(length - 1).isHighSurrogate())
        --length;
    return keyword.left(length);
}

bool SearchActionFilter::connectToSystemBus()
{
    DBusError error;
    dbus_error_init(&error);
    // dbus_bus_get hands out the shared system bus connection, which is why the destructor only
    // unrefs it.
    m_connection = dbus_bus_get(DBUS_BUS_SYSTEM, &error);
    if (!m_connection) {
        m_error = QString::fromUtf8(error.message ? error.message : "unknown error");
        dbus_error_free(&error);
        return false;
    }
    // A restarted bus must not end the program: the search signal is a
    // convenience, the window goes on without it.
    dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
    // Attaches the connection to the default GLib main context (null), so messages are dispatched
    // from the main loop with no thread of their own.
    dbus_connection_setup_with_g_main(m_connection, nullptr);
    // Without the match rule the bus daemon would not route this interface's broadcast signals to
    // this connection. The null error means a rejected rule goes unreported.
    dbus_bus_add_match(m_connection, kMatchRule, nullptr);
    dbus_connection_add_filter(m_connection, filterFunction, this, nullptr);
    return true;
}

QString SearchActionFilter::errorMessage() const
{
    return m_error;
}

bool SearchActionFilter::handle(DBusMessage *message)
{
    // The local Disconnected message is claimed here, so it goes no further; with
    // exit-on-disconnect off, the window carries on without the search signal.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected"))
        return true;
    if (!dbus_message_is_signal(message, kInterface, "search_action"))
        return false;

    DBusError error;
    dbus_error_init(&error);
    const char *keyword = nullptr;
    if (!dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &keyword, DBUS_TYPE_INVALID)) {
        qCDebug(appLog) << "signalA received, but error getting message:" << error.message;
        dbus_error_free(&error);
        // A malformed search signal still counts as handled, so no other filter sees it.
        return true;
    }
    if (!senderIsOwnUser(message) || !raiseIsDue())
        return true;
    m_window->searchFromDesktop(cappedKeyword(QString::fromUtf8(keyword)));
    return true;
}

bool SearchActionFilter::senderIsOwnUser(DBusMessage *message) const
{
    const char *sender = dbus_message_get_sender(message);
    if (!sender) {
        qCDebug(appLog) << "search_action ignored: no sender";
        return false;
    }
    DBusError error;
    dbus_error_init(&error);
    // A short blocking call to the bus daemon; the daemon answers from its
    // own table, and the signal stays queued meanwhile.
    const unsigned long uid = dbus_bus_get_unix_user(m_connection, sender, &error);
    if (dbus_error_is_set(&error)) {
        qCDebug(appLog) << "search_action ignored: cannot tell the user of sender" << sender << error.message;
        dbus_error_free(&error);
        return false;
    }
    if (uid != static_cast<unsigned long>(m_ownUid)) {
        qCDebug(appLog) << "search_action ignored: sender" << sender << "runs as uid" << uid << "not as" << m_ownUid;
        return false;
    }
    return true;
}

bool SearchActionFilter::raiseIsDue()
{
    // A timer never started is invalid, so the first signal passes. Example with 1000 ms: signals
    // at 0, 400 and 1200 ms raise at 0 and 1200 only, since the ignored one does not restart the
    // timer.
    if (m_sinceLastRaise.isValid() && m_sinceLastRaise.elapsed() < minRaiseIntervalMs) {
        qCDebug(appLog) << "search_action ignored: the window was raised less than" << minRaiseIntervalMs << "ms ago";
        return false;
    }
    m_sinceLastRaise.start();
    return true;
}

namespace {

DBusHandlerResult filterFunction(DBusConnection *, DBusMessage *message, void *context)
{
    // NOT_YET_HANDLED lets other filters and handlers on the connection see the message.
    return static_cast<SearchActionFilter *>(context)->handle(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                                       : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

} // namespace
