#pragma once

#include <QString>

typedef struct DBusConnection DBusConnection;
class MainWindow;

// Listens on the system bus for the desktop's keyword search signal
// ("search_action" with one string) and hands the keyword to the main
// window. The bus connection is driven by the GLib main context that Qt's
// event dispatcher runs, so the filter runs on the GUI thread.
class SearchActionFilter
{
public:
    explicit SearchActionFilter(MainWindow *window);
    ~SearchActionFilter();

    // Connects and attaches the filter; on failure errorMessage() tells why.
    bool connectToSystemBus();
    QString errorMessage() const;

    static const char *interfaceName();

private:
    MainWindow *m_window;
    DBusConnection *m_connection = nullptr;
    QString m_error;
};
