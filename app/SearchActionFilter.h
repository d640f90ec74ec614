#pragma once

#include <QElapsedTimer>
#include <QString>

#include <sys/types.h>

typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;
class MainWindow;

// Listens on the system bus for the desktop's keyword search signal
// ("search_action" with one string) and hands the keyword to the main
// window. The bus connection is driven by the GLib main context that Qt's
// event dispatcher runs, so the filter runs on the GUI thread.
//
// Every local user can emit on the system bus, so a signal is taken only
// from a sender that runs as this program's own user (the bus daemon's
// GetConnectionUnixUser; a sender that has already left the bus is refused
// too), its keyword is cut to maxKeywordLength characters, and two raises
// are at least minRaiseIntervalMs apart; what comes sooner is dropped.
class SearchActionFilter
{
public:
    static const int maxKeywordLength = 100;
    static const int minRaiseIntervalMs = 1000;

    explicit SearchActionFilter(MainWindow *window);
    ~SearchActionFilter();

    // Connects and attaches the filter; on failure errorMessage() tells why.
    bool connectToSystemBus();
    QString errorMessage() const;

    static const char *interfaceName();
    // The keyword as it is searched: at most maxKeywordLength characters,
    // never half a surrogate pair.
    static QString cappedKeyword(const QString &keyword);

    // One message the bus connection dispatched; false when it is not the
    // search signal (so other filters may take it).
    bool handle(DBusMessage *message);

private:
    bool senderIsOwnUser(DBusMessage *message) const;
    bool raiseIsDue();

    MainWindow *m_window;
    DBusConnection *m_connection = nullptr;
    QString m_error;
    uid_t m_ownUid;
    QElapsedTimer m_sinceLastRaise;
};
