#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "store/SoftwareStatus.h"

class SqliteStatement;

// One catalogue entry (a row of isoftware). It is also the unit of work of
// the package task engine and the criteria of a paged search, hence the
// fields after long_desc, which no table holds.
struct ISoftwareModel
{
    QString software;
    qint64 id = -1;
    QString title;
    qint32 size = -1;
    QString cversion;
    qint64 checkedTime = -1;
    QString short_desc;
    double score = -1.0;
    qint64 ratercount = -1;
    qint16 status = -1;
    qint16 restoreStatus = -1;
    qint64 categoryId = -1;
    qint32 recommend = 0;
    QString presenter;
    QString auditor;
    qint16 verified = -1;
    QString origin;
    qint64 downloadedCount = -1;
    qint64 totalDownloadedCount = -1;
    QString cmd;
    qint16 method = -1;
    qint64 prevDownloadedCount = -1;
    qint64 totalUninstalledCount = -1;
    qint16 isSys = 0;
    qint16 isLocalSource = 0;
    QString presentercomment;
    QString archiveurl;
    QString component;
    QString company;
    QString author;
    QString homepage;
    QString long_desc;

    qint16 softwareStatus = SoftwareStatus::NotInstalled;
    qint64 queuedTime = -1;
    QString APT_CMD;
    QString aptArgs;
    QString APT_EXEC_STATUS;
    QString BYTES_DONE;
    QString BYTES_TOTAL;
    QString SPEED;
    qint32 PROGRESS = -1;
    QString APT_PAUSE_STATUS = QStringLiteral("yes");
    QString APT_CANCEL_STATUS = QStringLiteral("yes");
    QString keyword;
    QString sortField;
    QString sort;
    QString progressText;
    QString ctitle;
    QStringList extraArgs;
    // The English name, summary and description where the catalogue keeps
    // them beside Chinese ones (columns englishTitle, englishSummary,
    // englishDescription, written by the catalogue tool; empty: the same as
    // title, short_desc, long_desc). Not part of the JSON forms: a run in
    // English reads them in place of the Chinese texts (fromCatalogueRow);
    // a Chinese run leaves them empty.
    QString englishTitle;
    QString englishSummary;
    QString englishDescription;

    // Columns fromCatalogueRow reads; a row with fewer is no catalogue entry.
    static const int catalogueColumnCount = 31;
    // Reads the current row of a "select * from isoftware" query by column
    // position; a NULL column reads as 0 or an empty text. The English
    // columns, where the table has them, are read by name; a run that does
    // not speak Chinese (base/UiLanguage) shows them as title, short_desc and
    // long_desc.
    static ISoftwareModel fromCatalogueRow(const SqliteStatement &row);

private:
    static void readEnglishTexts(const SqliteStatement &row, ISoftwareModel &entry);
};

Q_DECLARE_METATYPE(ISoftwareModel)
