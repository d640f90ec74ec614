#include "app/SearchActionFilter.h"

#include "ui/MainWindow.h"

#include <QDebug>

#include <dbus/dbus-glib-lowlevel.h>
#include <dbus/dbus.h>

namespace {

const char kInterface[] = "org.polkit.zudarivodidaravuz.interface";
const char kMatchRule[] = "type='signal',interface='org.polkit.zudarivodidaravuz.interface'";

DBusHandlerResult handleMessage(DBusConnection *, DBusMessage *message, void *context)
{
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected"))
        return DBUS_HANDLER_RESULT_HANDLED;
    if (!dbus_message_is_signal(message, kInterface, "search_action"))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    DBusError error;
    dbus_error_init(&error);
    const char *keyword = nullptr;
    if (!dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &keyword, DBUS_TYPE_INVALID)) {
        qDebug() << "signalA received, but error getting message:" << error.message;
        dbus_error_free(&error);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    auto *window = static_cast<MainWindow *>(context);
    window->searchFromDesktop(QString::fromUtf8(keyword));
    return DBUS_HANDLER_RESULT_HANDLED;
}

}

SearchActionFilter::SearchActionFilter(MainWindow *window)
    : m_window(window)
{
}

SearchActionFilter::~SearchActionFilter()
{
    if (!m_connection)
        return;
    dbus_connection_remove_filter(m_connection, handleMessage, m_window);
    dbus_connection_unref(m_connection);
}

const char *SearchActionFilter::interfaceName()
{
    return kInterface;
}

bool SearchActionFilter::connectToSystemBus()
{
    DBusError error;
    dbus_error_init(&error);
    m_connection = dbus_bus_get(DBUS_BUS_SYSTEM, &error);
    if (!m_connection) {
        m_error = QString::fromUtf8(error.message ? error.message : "unknown error");
        dbus_error_free(&error);
        return false;
    }
    // A restarted bus must not end the program: the search signal is a
    // convenience, the window goes on without it.
    dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
    dbus_connection_setup_with_g_main(m_connection, nullptr);
    dbus_bus_add_match(m_connection, kMatchRule, nullptr);
    dbus_connection_add_filter(m_connection, handleMessage, m_window, nullptr);
    return true;
}

QString SearchActionFilter::errorMessage() const
{
    return m_error;
}
