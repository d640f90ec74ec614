#pragma once

#include <QObject>

// The program's connection state: online (0), on a local repository (1) or
// offline (-1), kept in the program-wide offlineState, and whether the
// network is up (netState). The repository source in use decides once
// there is one: a network source means online, a local one local; without
// a source the reported state stands.
class ConnectionState : public QObject
{
    Q_OBJECT

public:
    enum Status : qint8 { Online = 0, LocalRepository = 1, Offline = -1 };

    explicit ConnectionState(QObject *parent = nullptr);

    // The state for a reported one while the source of the given type
    // (RepoInfor::Type; 0 for none) is in use.
    static qint8 decide(qint8 reported, int sourceType);

    // Decides, stores and announces the state.
    void report(qint8 reported, int sourceType);
    void setNetworkUp(bool up);
    qint8 status() const;

signals:
    // Every decided state, for the status bar.
    void shown(qint8 status);
    // The stored state changed (after shown()).
    void changed(qint8 status);
};
