#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

class QSqlQuery;

// One row of orb_installed_software: a package the program manages.
struct SoftwareModel
{
    QString packageName;
    qint64 softwareId = -1;
    QString title;
    QString cv;
    qint64 installedTime = -1;
    qint16 ignored = 0;
    QString nv;
    qint32 size = -1;
    qint16 status = -1;
    qint64 lastUsedTime = -1;
    QString cmd;
    qint16 method = -1;
    qint64 categoryId = -1;
    qint16 sys = 0;
    QString short_desc;
    qint16 record = 0;

    // Reads the current row of a "select * from orb_installed_software"
    // query by column position.
    static SoftwareModel fromInstalledRow(const QSqlQuery &query);
};

Q_DECLARE_METATYPE(SoftwareModel)
