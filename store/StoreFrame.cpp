/*
 * Holds dbMutex and one connection for the span of a store operation, choosing between a caller's
 * connection and one opened by name.
 */
#include "store/StoreFrame.h"

#include "store/DbConnection.h"
#include "base/Globals.h"

StoreFrame::StoreFrame(const QString &connectionName)
    : StoreFrame(connectionName, nullptr, true)
{
}

StoreFrame::StoreFrame(const QString &connectionName, QSqlDatabase *given, bool closeGiven)
    : m_lock(&dbMutex)
{
    // A given connection that is not valid falls back to the named one, which m_close's default of
    // true closes on exit.
    if (given && given->isValid()) {
        m_db = given->isOpen() ? *given : openConnection(given->connectionName());
        m_close = closeGiven;
    } else {
        m_db = openConnection(connectionName);
    }
}

StoreFrame::~StoreFrame()
{
    if (m_close)
        closeConnection(m_db);
}

bool StoreFrame::isOpen() const
{
    return m_db.isOpen();
}

QSqlDatabase &StoreFrame::db()
{
    return m_db;
}
