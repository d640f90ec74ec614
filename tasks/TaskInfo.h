#pragma once

#include <QObject>
#include <QString>

#include "store/SoftwareStatus.h"

// One task of the main window's own task list.
class TaskInfo : public QObject
{
    Q_OBJECT

public:
    TaskInfo(const QString &id, const QString &softwareId, const QString &packageName, const QString &command,
             QObject *parent = nullptr);

    QString id;
    QString softwareId;
    QString packageName;
    QString command;       // "install", "update" or "remove"
    qint16 percent = 0;
    QString state;         // "等待"
    qint64 size = 0;       // from the installed-software row when the list is sent
    bool started = false;  // its line was written
    // A removal's installed-software status before it: what a cancel puts back.
    qint16 restoreStatus = SoftwareStatus::Installed;
};
