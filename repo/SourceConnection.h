#pragma once

#include "repo/ConnectionState.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

class SourceChoices;

// The repository sources and the connection: the connection state as the
// network watch, the pages and the source in use decide it, the source
// choices rebuilt on network and media changes, and the choice the user or
// a page makes. The status bar shows what it says.
class SourceConnection : public QObject
{
    Q_OBJECT

public:
    explicit SourceConnection(QObject *parent = nullptr);

    // The source box; until it is set (and after it has gone) the reported
    // state stands and choices change nothing.
    void setChoices(SourceChoices *choices);
    SourceChoices *choices() const;
    // The sources on offer, for pages (showRepoInfor); empty without a box.
    QVariantList sourceList() const;
    qint8 status() const;

public slots:
    void changeStatus(qint8 status);
    void isConnectedNetwork();
    void disConnectedNetwork();
    void repoDeviceAdded(const QString &repo);
    void repoDeviceRemoved();
    void updateRepo();
    void changeSource(int index, int flag);
    void changeSource(int index);
    void changeSource();

signals:
    // Every decided state (0 online, 1 local repository, -1 offline), for
    // the status bar and the upgrade badge.
    void shown(qint8 status);
    // The stored state changed (after shown()).
    void changed(qint8 status);
    // The package lists must be refreshed (the page object's update).
    void packageListUpdateDue();

private:
    void fillChoices(int flag);

    ConnectionState m_connection;
    QPointer<SourceChoices> m_choices;
};
