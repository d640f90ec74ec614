// The catalogue data upgrade against the stand-in publishing server: the
// request URLs, "fail" answers, error and cut-off answers that must leave
// the catalogue in use, and archives that replace it.
#include "PublishingServer.h"
#include "TempProgramDir.h"

#include "app/Globals.h"
#include "net/AppDataUpgrade.h"
#include "store/DbConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestDataUpgrade final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestsFollowTheLocalVersion();
    void noLocalVersionNoRequest();
    void failBodyCountsUpToItsFirstNul();
    void answersThatKeepTheCatalogue_data();
    void answersThatKeepTheCatalogue();
    void newerArchivesReplaceCatalogueAndImages();
    void shorterArchiveReplacesALongerOne();

private:
    // A catalogue database file whose version table holds `version`.
    static bool writeCatalogue(const QString &path, qint64 version, int padRows = 0);
    // softcenterdbs.tar.gz-style archive holding softwarecenter2.db.
    QString catalogueArchive(qint64 version, int padRows = 0);
    QString imageArchive();
    // Runs one upgrade and waits until both answers have been handled.
    QList<QVariantList> runUpgrade(AppDataUpgrade *upgrade = nullptr);
    QString programFile(const QString &name) const;

    PublishingServer m_server;
    std::unique_ptr<TempProgramDir> m_dir;
    QTemporaryDir m_work;
    int m_archives = 0;
};

void TestDataUpgrade::initTestCase()
{
    QVERIFY(m_server.start());
}

void TestDataUpgrade::init()
{
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeCatalogue(programFile(QStringLiteral("softwarecenter2.db")), 17));
    addConnection(DbConnection::Catalogue, programFile(QStringLiteral("softwarecenter2.db")));
    for (const char *route : {"db", "img"})
        QVERIFY(m_server.setMode(QString::fromLatin1(route), QStringLiteral("ok")));
    QVERIFY(m_server.serveFile(QStringLiteral("db"), catalogueArchive(18)));
    QVERIFY(m_server.serveFile(QStringLiteral("img"), imageArchive()));
    m_server.clearLog();
}

void TestDataUpgrade::cleanup()
{
    m_dir.reset();
}

QString TestDataUpgrade::programFile(const QString &name) const
{
    return m_dir->filePath(name);
}

bool TestDataUpgrade::writeCatalogue(const QString &path, qint64 version, int padRows)
{
    QFile::remove(path);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("create table version(v bigint)"))
                && q.exec(QStringLiteral("insert into version values(%1)").arg(version))
                && q.exec(QStringLiteral("create table pad(t text)"));
            for (int i = 0; ok && i < padRows; ++i)
                ok = q.exec(QStringLiteral("insert into pad values(hex(randomblob(512)))"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

QString TestDataUpgrade::catalogueArchive(qint64 version, int padRows)
{
    const QString folder = m_work.filePath(QStringLiteral("a%1").arg(++m_archives));
    QDir().mkpath(folder);
    if (!writeCatalogue(folder + QStringLiteral("/softwarecenter2.db"), version, padRows))
        return QString();
    const QString archive = folder + QStringLiteral(".tar.gz");
    QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder,
                                              QStringLiteral("softwarecenter2.db")});
    return archive;
}

QString TestDataUpgrade::imageArchive()
{
    const QString folder = m_work.filePath(QStringLiteral("i%1").arg(++m_archives));
    QDir().mkpath(folder + QStringLiteral("/swcpkg"));
    QFile icon(folder + QStringLiteral("/swcpkg/icon"));
    icon.open(QIODevice::WriteOnly);
    icon.write("PNG-ish");
    icon.close();
    const QString archive = folder + QStringLiteral(".tar.gz");
    QProcess::execute(QStringLiteral("tar"),
                      {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder, QStringLiteral("swcpkg")});
    return archive;
}

QList<QVariantList> TestDataUpgrade::runUpgrade(AppDataUpgrade *given)
{
    std::unique_ptr<AppDataUpgrade> owned;
    AppDataUpgrade *upgrade = given;
    if (!upgrade) {
        owned = std::make_unique<AppDataUpgrade>(m_server.origin(), m_dir->path());
        upgrade = owned.get();
    }
    QSignalSpy handled(upgrade, &AppDataUpgrade::replyHandled);
    QSignalSpy unpacked(upgrade, &AppDataUpgrade::unpackFinished);
    upgrade->startUpgrade();
    if (!QTest::qWaitFor([&] { return handled.size() == 2; }, 15000))
        return {};
    int started = 0;
    for (const QVariantList &answer : qAsConst(handled))
        started += answer.at(1).toBool() ? 1 : 0;
    QTest::qWaitFor([&] { return unpacked.size() == started; }, 30000);
    return QList<QVariantList>(unpacked.begin(), unpacked.end());
}

void TestDataUpgrade::requestsFollowTheLocalVersion()
{
    AppDataUpgrade upgrade(m_server.origin(), m_dir->path());
    runUpgrade(&upgrade);
    QCOMPARE(upgrade.localVersion(), QStringLiteral("17"));
    QCOMPARE(upgrade.catalogueArchiveUrl().toString(), m_server.origin() + QStringLiteral("/db/17/32"));
    QCOMPARE(upgrade.imageArchiveUrl().toString(), m_server.origin() + QStringLiteral("/backupImg/17/32"));
    QCOMPARE(m_server.requests(), (QStringList{QStringLiteral("/db/17/32"), QStringLiteral("/backupImg/17/32")}));
}

void TestDataUpgrade::noLocalVersionNoRequest()
{
    QSqlDatabase db = openConnection(DbConnection::Catalogue);
    QSqlQuery(db).exec(QStringLiteral("delete from version"));
    closeConnection(db);
    AppDataUpgrade upgrade(m_server.origin(), m_dir->path());
    upgrade.startUpgrade();
    QTest::qWait(300);
    QVERIFY(upgrade.localVersion().isEmpty());
    QVERIFY(m_server.requests().isEmpty());
}

void TestDataUpgrade::failBodyCountsUpToItsFirstNul()
{
    QVERIFY(AppDataUpgrade::isNothingNewer("fail"));
    QVERIFY(AppDataUpgrade::isNothingNewer(QByteArray("fail\0\0tail", 10)));
    QVERIFY(!AppDataUpgrade::isNothingNewer("failed"));
    QVERIFY(!AppDataUpgrade::isNothingNewer(""));
    QVERIFY(!AppDataUpgrade::isNothingNewer(QByteArray("\0fail", 5)));
}

void TestDataUpgrade::answersThatKeepTheCatalogue_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("fail") << "fail";
    QTest::newRow("fail, NUL bytes, more") << "failnul";
    QTest::newRow("HTTP 404") << "error 404";
    QTest::newRow("HTTP 500") << "error 500";
    QTest::newRow("dropped mid-download") << "drop";
}

void TestDataUpgrade::answersThatKeepTheCatalogue()
{
    QFETCH(QString, mode);
    QVERIFY(m_server.setMode(QStringLiteral("db"), mode));
    QVERIFY(m_server.setMode(QStringLiteral("img"), mode));
    const QList<QVariantList> unpacks = runUpgrade();
    QVERIFY(unpacks.isEmpty());
    QVERIFY(!QFile::exists(programFile(QStringLiteral("softcenterdbs.tar.gz"))));
    QVERIFY(!QFile::exists(programFile(QStringLiteral("images.tar.gz"))));
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));
}

void TestDataUpgrade::newerArchivesReplaceCatalogueAndImages()
{
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));
    const QList<QVariantList> unpacks = runUpgrade();
    QCOMPARE(unpacks.size(), 2);
    for (const QVariantList &unpack : unpacks)
        QVERIFY2(unpack.at(1).toBool(), qPrintable(unpack.at(0).toString()));
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("18"));
    QFile icon(programFile(QStringLiteral("data/images/swcpkg/icon")));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    QCOMPARE(icon.readAll(), QByteArray("PNG-ish"));
}

void TestDataUpgrade::shorterArchiveReplacesALongerOne()
{
    const QString longer = catalogueArchive(18, 400);
    QVERIFY(m_server.serveFile(QStringLiteral("db"), longer));
    QCOMPARE(runUpgrade().size(), 2);
    QCOMPARE(QFileInfo(programFile(QStringLiteral("softcenterdbs.tar.gz"))).size(), QFileInfo(longer).size());

    const QString shorter = catalogueArchive(19);
    QVERIFY(QFileInfo(shorter).size() < QFileInfo(longer).size());
    QVERIFY(m_server.serveFile(QStringLiteral("db"), shorter));
    QCOMPARE(runUpgrade().size(), 2);
    QFile saved(programFile(QStringLiteral("softcenterdbs.tar.gz")));
    QFile expected(shorter);
    QVERIFY(saved.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), expected.readAll());
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("19"));
}

QTEST_GUILESS_MAIN(TestDataUpgrade)
#include "test_data_upgrade.moc"
