#pragma once

#include <QSqlDatabase>
#include <QString>

// The named SQLite connections of the program and the three operations
// every store uses. A store operation is one unit: lock dbMutex,
// openConnection (which begins a transaction), run its statements,
// closeConnection (which commits), unlock.

namespace DbConnection {

inline const QString Installed = QStringLiteral("db_connection");                  // /softwarecenter.db
inline const QString Catalogue = QStringLiteral("db2_connection");                 // /softwarecenter2.db
inline const QString Category = QStringLiteral("db3_connection");                  // /softwarecenter3.db
inline const QString AllDescriptions = QStringLiteral("all_software_desc_connection"); // /softwarecenter2.db
inline const QString SearchLog = QStringLiteral("searchlog_connection");           // /data/searchlog.db
inline const QString CommentStatus = QStringLiteral("comment_connection");         // /data/comment.db
inline const QString OfflineComment = QStringLiteral("offline_comment_connection");// /data/offlineappcomment.db

}

// Registers a "QSQLITE" connection under name for filePath, replacing an
// earlier connection of the same name.
void addConnection(const QString &name, const QString &filePath);

// Registers every named connection on its file in the program directory.
void addProgramConnections(const QString &programDir);

// Opens the named connection (returned unchanged when already open) and
// begins a transaction. On failure writes "Cannot open database"; the handle
// is returned in every case, so callers test isOpen() where they care.
QSqlDatabase openConnection(const QString &name);

// Commits (rolling back with "db error:  " on failure) and closes.
void closeConnection(QSqlDatabase &db);
