/*
 * Qt Test cases for two small stores: the comment-status table, which keeps per package the date a
 * score and the date a comment was last made, and the search-log table, which keeps one row per
 * keyword with a millisecond timestamp. Each test function, and each data row, gets a new
 * StoreFixture from init that cleanup deletes again. The tests call the DAOs through their public
 * methods. They then read the tables back with raw SQL through the two static helpers, each of
 * which opens a connection only for that read and closes it afterwards.
 */
#include "StoreFixture.h"

#include "store/DbConnection.h"
#include "store/CommentStatusDao.h"
#include "store/SearchLogDao.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QtTest>

// Comment-status and search-log stores.
class TestStoreBookkeeping final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void markToday_data();
    void markToday();
    void unknownKindIsIgnored();
    void searchLogUpserts();
    void searchLogKeepsCaseAndQuotes();

private:
    static int rowCount(const QString &connection, const QString &table);
    static QList<QPair<QString, qint64>> searchLog();
    // Owned by the test; created in init and deleted in cleanup around every test function and
    // data row.
    StoreFixture *m_fixture = nullptr;
};

// Returns the table's row count on the named connection, or -1 when the query fails or yields no
// row; the table name is concatenated into the SQL, so callers pass fixed literal names only.
int TestStoreBookkeeping::rowCount(const QString &connection, const QString &table)
{
    QSqlDatabase db = openConnection(connection);
    QSqlQuery query(db);
    int count = -1;
    if (query.exec(QStringLiteral("select count(*) from ") + table) && query.next())
        count = query.value(0).toInt();
    // Releases the result set before closeConnection, so no active statement is left on the
    // connection being closed.
    query.finish();
    closeConnection(db);
    return count;
}

// Reads every search-log row as (keyword, timestamp) pairs ordered by keyword, so tests can index
// rows in a fixed order; a failed query leaves the list empty.
QList<QPair<QString, qint64>> TestStoreBookkeeping::searchLog()
{
    QList<QPair<QString, qint64>> rows;
    QSqlDatabase db = openConnection(DbConnection::SearchLog);
    QSqlQuery query(db);
    query.exec(QStringLiteral("select keyword, modifiedTimestamp from orb_searchlog order by keyword"));
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toLongLong()});
    query.finish();
    closeConnection(db);
    return rows;
}

void TestStoreBookkeeping::init()
{
    // Qt Test calls init before each data row as well, so markToday's rows never see each other's
    // inserts.
    m_fixture = new StoreFixture;
    QVERIFY(m_fixture->isValid());
}

void TestStoreBookkeeping::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
}

// Kind 1 marks the score date and kind 2 the comment date; a mark replaces only its own date, so
// with an earlier row, marking kind 1 sets the score date to today and keeps the earlier comment
// date.
void TestStoreBookkeeping::markToday_data()
{
    // Earlier state of the package's row (NULL: no row), the marks made,
    // and the dates expected afterwards ("today" stands for today's date).
    QTest::addColumn<QString>("earlierScore");
    QTest::addColumn<QString>("earlierComment");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("comment");
    QTest::newRow("first score") << QString() << QString() << QList<int>{1} << "today" << "";
    QTest::newRow("scored twice today") << QString() << QString() << QList<int>{1, 1} << "today" << "";
    QTest::newRow("score then comment") << QString() << QString() << QList<int>{1, 2} << "today" << "today";
    QTest::newRow("first comment") << QString() << QString() << QList<int>{2} << "" << "today";
    QTest::newRow("score from an earlier day")
        << "2020-02-02" << "2020-03-03" << QList<int>{1} << "today" << "2020-03-03";
    QTest::newRow("comment from an earlier day")
        << "2020-02-02" << "2020-03-03" << QList<int>{2} << "2020-02-02" << "today";
}

void TestStoreBookkeeping::markToday()
{
    QFETCH(QString, earlierScore);
    QFETCH(QString, earlierComment);
    QFETCH(QList<int>, kinds);
    QFETCH(QString, score);
    QFETCH(QString, comment);
    // Same yyyy-MM-dd text form the status record's dates are compared in.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // A null earlierScore means no row beforehand; otherwise the package row is inserted with the
    // two dates in column order, score date then comment date.
    if (!earlierScore.isNull())
        QVERIFY(m_fixture->exec(DbConnection::CommentStatus,
                                QStringLiteral("insert into orb_commentstatus values ('pkg', '%1', '%2')")
                                    .arg(earlierScore, earlierComment)));
    // Marks are applied in order, each with a new DAO, so a second mark of the same package must
    // update the existing row, which the row count below checks.
    for (int kind : kinds)
        CommentStatusDao().markToday(kind, QStringLiteral("pkg"));
    const CommentStatus status = CommentStatusDao().findStatus(QStringLiteral("pkg"));
    QCOMPARE(status.packageName, QStringLiteral("pkg"));
    QCOMPARE(status.scoreDate, score == QLatin1String("today") ? today : score);
    QCOMPARE(status.commentDate, comment == QLatin1String("today") ? today : comment);
    // Exactly one row whatever the marks: repeated or mixed marks never add a duplicate package
    // row.
    QCOMPARE(rowCount(DbConnection::CommentStatus, QStringLiteral("orb_commentstatus")), 1);
    // Another package is untouched.
    const CommentStatus other = CommentStatusDao().findStatus(QStringLiteral("other"));
    // A package with no row comes back as a record with all three fields empty, not as an error.
    QVERIFY(other.packageName.isEmpty() && other.scoreDate.isEmpty() && other.commentDate.isEmpty());
}

void TestStoreBookkeeping::unknownKindIsIgnored()
{
    // Kind 3 is neither score (1) nor comment (2), and marking it must not create any row.
    CommentStatusDao().markToday(3, QStringLiteral("pkg"));
    QCOMPARE(rowCount(DbConnection::CommentStatus, QStringLiteral("orb_commentstatus")), 0);
}

void TestStoreBookkeeping::searchLogUpserts()
{
    // The first write's timestamp must fall between the clock before the call and the clock after
    // it, both in milliseconds since the epoch.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    SearchLogDao().logSearchKeyword(QStringLiteral("nothing here"));
    QList<QPair<QString, qint64>> rows = searchLog();
    QCOMPARE(rows.size(), 1);
    const qint64 first = rows.first().second;
    QVERIFY(first >= before && first <= QDateTime::currentMSecsSinceEpoch());
    // Waits a few milliseconds so the second write can carry a strictly larger timestamp; the same
    // keyword must update its row, leaving one row.
    QTest::qWait(5);
    SearchLogDao().logSearchKeyword(QStringLiteral("nothing here"));
    rows = searchLog();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().second > first);
}

void TestStoreBookkeeping::searchLogKeepsCaseAndQuotes()
{
    // Keywords differing only in case are kept as separate rows, and a single quote is stored as
    // written rather than breaking the statement.
    for (const QString &keyword : {QStringLiteral("Gimp"), QStringLiteral("gimp"), QStringLiteral("o'neil")})
        SearchLogDao().logSearchKeyword(keyword);
    const QList<QPair<QString, qint64>> rows = searchLog();
    QCOMPARE(rows.size(), 3);
    // Order follows searchLog's order by keyword under SQLite's default byte comparison: uppercase
    // 'G' sorts before lowercase 'g', and 'o' after both.
    QCOMPARE(rows.at(0).first, QStringLiteral("Gimp"));
    QCOMPARE(rows.at(1).first, QStringLiteral("gimp"));
    QCOMPARE(rows.at(2).first, QStringLiteral("o'neil"));
}

QTEST_GUILESS_MAIN(TestStoreBookkeeping)
#include "test_store_bookkeeping.moc"
