#include "store/DbConnection.h"

#include "store/StoreLog.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

namespace {

// Qt hands a registered connection only to the thread that registered it.
// Stores also run on worker threads, so those threads get their own copy of
// the connection, named after the thread and the registration it copies:
// registering a name again makes every thread copy the new one.
struct Registration {
    QThread *owner = nullptr;
    int generation = 0;
};

QMutex registryMutex;
QHash<QString, Registration> registry;                   // by connection name
QHash<QPair<QThread *, QString>, QString> threadCopies;  // (thread, name) -> copy name

QString copyNameFor(const QString &name, QThread *thread, int generation)
{
    return QStringLiteral("%1@%2#%3")
        .arg(name)
        .arg(quintptr(thread), 0, 16)
        .arg(generation);
}

// The name under which the calling thread may use the connection `name`.
QString connectionForThisThread(const QString &name)
{
    QMutexLocker lock(&registryMutex);
    const auto found = registry.constFind(name);
    QThread *thread = QThread::currentThread();
    if (found == registry.constEnd() || found->owner == thread)
        return name;

    const QString copyName = copyNameFor(name, thread, found->generation);
    QString &current = threadCopies[qMakePair(thread, name)];
    if (current != copyName) {
        if (!current.isEmpty())
            QSqlDatabase::removeDatabase(current); // a copy of an earlier registration
        QSqlDatabase::cloneDatabase(name, copyName);
        current = copyName;
    }
    return copyName;
}

}

void addConnection(const QString &name, const QString &filePath)
{
    // Replacing a connection that a handle still refers to would warn; the
    // stores hold no handles between operations, so removing first is safe.
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(filePath);

    QMutexLocker lock(&registryMutex);
    Registration &registration = registry[name];
    registration.owner = QThread::currentThread();
    ++registration.generation;
}

void addProgramConnections(const QString &programDir)
{
    const QList<QPair<QString, QString>> files{
        {DbConnection::Installed, QStringLiteral("/softwarecenter.db")},
        {DbConnection::Catalogue, QStringLiteral("/softwarecenter2.db")},
        {DbConnection::Category, QStringLiteral("/softwarecenter3.db")},
        {DbConnection::AllDescriptions, QStringLiteral("/softwarecenter2.db")},
        {DbConnection::SearchLog, QStringLiteral("/data/searchlog.db")},
        {DbConnection::CommentStatus, QStringLiteral("/data/comment.db")},
        {DbConnection::OfflineComment, QStringLiteral("/data/offlineappcomment.db")}};
    for (const auto &file : files)
        addConnection(file.first, programDir + file.second);
}

QSqlDatabase openConnection(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::database(connectionForThisThread(name), false);
    db.setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE=1"));
    if (db.isOpen())
        return db;
    if (db.open()) {
        if (db.driver()->hasFeature(QSqlDriver::Transactions))
            db.transaction();
    } else {
        qCDebug(storeLog) << "Cannot open database";
    }
    return db;
}

void closeConnection(QSqlDatabase &db)
{
    if (!db.isValid()) {
        qCDebug(storeLog) << "db db_connection is invaild ";
        return;
    }
    if (!db.commit()) {
        qCDebug(storeLog) << "db error:  " << db.lastError().text();
        db.rollback();
    }
    db.close();
}
