// The connection operations every store uses, from the GUI thread and from
// worker threads.
#include "store/DbConnection.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// One connection name shared by every test; each test registers it again on its own file.
const QString kName = QStringLiteral("test_connection");

// Writes a one-row table through a private "seed" connection. The handle goes out of scope before
// removeDatabase, so no copy is alive when the name is dropped.
void createFile(const QString &path, const QString &value)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("create table t (v text)")));
        QVERIFY(query.exec(QStringLiteral("insert into t values ('%1')").arg(value)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

// One store-like operation: open, read, close.
QString readValue()
{
    QSqlDatabase db = openConnection(kName);
    // Separate sentinel strings show in a failed comparison whether the connection did not open or
    // the table was empty.
    QString value = QStringLiteral("<not open>");
    if (db.isOpen()) {
        QSqlQuery query(QStringLiteral("select v from t"), db);
        value = query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
    }
    // Closed whatever happened, as a store would; closing is what commits.
    closeConnection(db);
    return value;
}

// The value as another connection to the file sees it: committed data only.
QString readValueElsewhere(const QString &path)
{
    QString value = QStringLiteral("<not open>");
    {
        // A separate "observer" name reads through its own SQLite connection, so it sees none of
        // another connection's open transaction.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("observer"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(QStringLiteral("select v from t"), db);
            value = query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("observer"));
    return value;
}

QString readValueOnThread()
{
    QString value;
    // value is captured by reference, and wait() returns only after the lambda has finished, so
    // the write is done before the return.
    QThread *thread = QThread::create([&value] { value = readValue(); });
    thread->start();
    thread->wait();
    delete thread;
    return value;
}

}

class TestDbConnection final : public QObject
{
    Q_OBJECT

private slots:
    void openBeginsATransactionThatCloseCommits();
    void workerThreadUsesItsOwnCopy();
    void workerThreadFollowsARegistrationMadeAgain();
    void missingFolderDoesNotOpen();
};

void TestDbConnection::openBeginsATransactionThatCloseCommits()
{
    QTemporaryDir dir;
    createFile(dir.filePath("a.db"), "a");
    addConnection(kName, dir.filePath("a.db"));
    {
        QSqlDatabase db = openConnection(kName);
        QVERIFY(db.isOpen());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("update t set v = 'changed'")));
        // Opening again while open hands back the same open handle.
        QVERIFY(openConnection(kName).isOpen());
        // Uncommitted until closed: another connection still sees the old value.
        QCOMPARE(readValueElsewhere(dir.filePath("a.db")), QStringLiteral("a"));
        closeConnection(db);
        QVERIFY(!db.isOpen());
    }
    // Only after closeConnection does another connection see the update, and a fresh open reads it
    // too.
    QCOMPARE(readValueElsewhere(dir.filePath("a.db")), QStringLiteral("changed"));
    QCOMPARE(readValue(), QStringLiteral("changed"));
}

void TestDbConnection::workerThreadUsesItsOwnCopy()
{
    QTemporaryDir dir;
    createFile(dir.filePath("a.db"), "from a");
    addConnection(kName, dir.filePath("a.db"));
    // The worker reads the same file through its own registration as the GUI thread does
    // afterwards.
    QCOMPARE(readValueOnThread(), QStringLiteral("from a"));
    QCOMPARE(readValue(), QStringLiteral("from a"));
}

void TestDbConnection::workerThreadFollowsARegistrationMadeAgain()
{
    QTemporaryDir dir;
    createFile(dir.filePath("a.db"), "from a");
    createFile(dir.filePath("b.db"), "from b");
    addConnection(kName, dir.filePath("a.db"));

    QString first;
    QString second;
    QThread *thread = QThread::create([&] {
        first = readValue();
        // BlockingQueuedConnection runs the new registration on the GUI thread and holds the
        // worker until it has run, so the second read comes after it.
        QMetaObject::invokeMethod(qApp, [&] { addConnection(kName, dir.filePath("b.db")); },
                                  Qt::BlockingQueuedConnection);
        second = readValue();
    });
    thread->start();
    // QTRY_VERIFY keeps the GUI event loop turning while it waits; a plain wait() here would block
    // the queued call the worker is waiting on.
    QTRY_VERIFY(thread->isFinished());
    delete thread;
    QCOMPARE(first, QStringLiteral("from a"));
    QCOMPARE(second, QStringLiteral("from b"));
}

void TestDbConnection::missingFolderDoesNotOpen()
{
    QTemporaryDir dir;
    addConnection(kName, dir.filePath("missing/x.db"));
    // The open must log this debug message, and QTest fails the test if an expected message never
    // appears.
    QTest::ignoreMessage(QtDebugMsg, "Cannot open database");
    QSqlDatabase db = openConnection(kName);
    QVERIFY(!db.isOpen());
}

QTEST_GUILESS_MAIN(TestDbConnection)
#include "test_db_connection.moc"
