#pragma once

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QString>

// The frame of one store operation: dbMutex is held for the frame's life,
// the named connection is opened (beginning a transaction) on entry and
// committed and closed on exit.
//
// A store operation may be handed a connection by its caller; the frame
// then uses that one (reopening it when an earlier operation closed it)
// and closes it only when closeGiven is true.
class StoreFrame final
{
public:
    explicit StoreFrame(const QString &connectionName);
    StoreFrame(const QString &connectionName, QSqlDatabase *given, bool closeGiven);
    ~StoreFrame();

    StoreFrame(const StoreFrame &) = delete;
    StoreFrame &operator=(const StoreFrame &) = delete;

    bool isOpen() const;
    QSqlDatabase &db();

private:
    QMutexLocker m_lock;
    QSqlDatabase m_db;
    bool m_close = true;
};
