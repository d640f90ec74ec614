/*
 * Records a search keyword in orb_searchlog through a StoreFrame on the search-log connection: it
 * counts the rows with that keyword, then either moves the time of the existing row or inserts a
 * new one.
 */
#include "store/SearchLogDao.h"

#include "store/DbConnection.h"
#include "store/StoreFrame.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

SearchLogDao::SearchLogDao(QObject *parent)
    : QObject(parent)
{
}

void SearchLogDao::logSearchKeyword(const QString &keyword)
{
    StoreFrame frame(DbConnection::SearchLog);
    if (!frame.isOpen())
        return;
    QSqlQuery count(frame.db());
    count.prepare(QStringLiteral("select count(1) from orb_searchlog where keyword=?"));
    count.addBindValue(keyword);
    if (!count.exec() || !count.next())
        return;
    const bool exists = count.value(0).toInt() >= 1;
    // Releases the count query before the write runs on the same connection.
    count.finish();
    // Milliseconds since the epoch, stored the same way by the update and the insert.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery write(frame.db());
    if (exists) {
        write.prepare(QStringLiteral("update orb_searchlog set modifiedTimestamp=? where keyword=?"));
        write.addBindValue(now);
        write.addBindValue(keyword);
    } else {
        // The insert relies on the table's column order: the keyword, then the time.
        write.prepare(QStringLiteral("insert into orb_searchlog values(?,?)"));
        write.addBindValue(keyword);
        write.addBindValue(now);
    }
    write.exec();
}
