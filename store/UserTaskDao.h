#pragma once

#include <QMap>
#include <QString>

// The package tasks that the user's own actions queued, as the task engine
// records them (orb_user_task on db_connection: packageName, status,
// recordedtime). A row of orb_installed_software with an in-progress status
// (installing, removing, upgrading) is the user's task only when this table
// holds the same package with the same status: anything else in the
// installed-software table (what a server reply or a catalogue wrote, or a
// row from before this table existed) never becomes root work. The table
// sits beside orb_installed_software, which keeps its columns, so older
// files stay readable both ways.
class UserTaskDao final
{
public:
    static const QString createSql;

    // The engine queued `status` work (installing, removing, upgrading) for
    // the package at the user's request.
    bool record(const QString &packageName, qint16 status);
    // The package's task ended (done, failed, cancelled).
    bool forget(const QString &packageName);
    // The recorded status, 0 when the package has no recorded task.
    qint16 statusOf(const QString &packageName);
    // The package's row in orb_installed_software has an in-progress status
    // that the engine recorded for the user.
    bool isUsersTask(const QString &packageName);
    QMap<QString, qint16> all();
};
