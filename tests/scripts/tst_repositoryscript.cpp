/*
 * Tests two APT source-list scripts by pointing them at a temporary list folder and a test host
 * through SWC_APT_SOURCES_DIR and SWC_REPO_HOST. removeAptlist.sh must delete the software
 * center's network and local list files and leave any other list. check_repository.sh must say
 * whether the network list needs rewriting without changing any file. When it is due, the script
 * exits 0 and prints the expected line; otherwise it exits 1 with no output. Both folders and both
 * script copies are recreated before each test.
 */
#include "ScriptRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// removeAptlist.sh and check_repository.sh work on the software center's
// own APT source list files; the tests point them at a temporary folder.
class RepositoryScriptTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void removeAptlistRemovesOnlyOurLists_data();
    void removeAptlistRemovesOnlyOurLists();
    void checkRepository_data();
    void checkRepository();

private:
    QString list(const QString &name) const { return m_lists->filePath(name); }
    QProcessEnvironment environment() const;

    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_lists;
};

// File names the scripts treat as their own lists inside SWC_APT_SOURCES_DIR.
static const QString kNetworkList = QStringLiteral("network-zudarivodidaravuz.list");
static const QString kLocalList = QStringLiteral("local-zudarivodidaravuz.list");
// The one line the network list must hold for host repo.example.test, which environment() sets.
// check_repository.sh prints it when a rewrite is due.
static const QByteArray kNetworkLine = "deb http://repo.example.test:83/softcenter_new utopic Main";

void RepositoryScriptTest::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    m_lists = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid() && m_lists->isValid());
    QVERIFY(copyScript(QStringLiteral("removeAptlist.sh"), m_program->path()));
    QVERIFY(copyScript(QStringLiteral("check_repository.sh"), m_program->path()));
}

QProcessEnvironment RepositoryScriptTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Starts from the full system environment so the scripts still find their tools, and overrides
    // only the list folder and host.
    env.insert(QStringLiteral("SWC_APT_SOURCES_DIR"), m_lists->path());
    env.insert(QStringLiteral("SWC_REPO_HOST"), QStringLiteral("repo.example.test"));
    return env;
}

void RepositoryScriptTest::removeAptlistRemovesOnlyOurLists_data()
{
    QTest::addColumn<bool>("withNetwork");
    QTest::addColumn<bool>("withLocal");
    QTest::newRow("both lists") << true << true;
    QTest::newRow("local list only") << false << true;
    QTest::newRow("no list") << false << false;
}

void RepositoryScriptTest::removeAptlistRemovesOnlyOurLists()
{
    QFETCH(bool, withNetwork);
    QFETCH(bool, withLocal);
    if (withNetwork)
        QVERIFY(writeFile(list(kNetworkList), kNetworkLine + '\n'));
    if (withLocal)
        QVERIFY(writeFile(list(kLocalList), "deb file:///media/usb softcenter/"));
    // A list of another source that must survive in every row.
    QVERIFY(writeFile(list(QStringLiteral("debian.list")), "deb http://deb.debian.org/debian bookworm main\n"));

    const ScriptResult result = runScript(QStringLiteral("sh"),
                                          {m_program->filePath(QStringLiteral("removeAptlist.sh"))},
                                          environment());

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // After the run only debian.list may remain, whichever of the two own lists existed.
    QCOMPARE(QDir(m_lists->path()).entryList(QDir::Files), QStringList{QStringLiteral("debian.list")});
}

void RepositoryScriptTest::checkRepository_data()
{
    // "-" means no file is written, while an empty array writes an empty file.
    QTest::addColumn<QByteArray>("networkList");  // "-" = no file
    QTest::addColumn<QByteArray>("localList");    // "-" = no file
    QTest::addColumn<bool>("due");

    const QByteArray none("-");
    // Due: no lists; a network list naming another server, empty, or with an extra line; a
    // commented local list beside an empty network list. Not due: the exact line with or without a
    // newline, or an active local deb line.
    QTest::newRow("no lists") << none << none << true;
    QTest::newRow("network list right") << kNetworkLine + '\n' << none << false;
    QTest::newRow("network list right, no newline") << kNetworkLine << none << false;
    QTest::newRow("network list of another server")
        << QByteArray("deb http://old.example.test:83/softcenter_new utopic Main\n") << none << true;
    QTest::newRow("network list empty") << QByteArray() << none << true;
    QTest::newRow("network list with an extra line")
        << kNetworkLine + "\ndeb http://evil.example.test/ x y\n" << none << true;
    QTest::newRow("local repository in use")
        << none << QByteArray("deb file:///media/usb softcenter/") << false;
    QTest::newRow("local list emptied") << none << QByteArray() << true;
    QTest::newRow("local list commented out")
        << kNetworkLine << QByteArray("# deb file:///media/usb softcenter/\n") << false;
    QTest::newRow("stale network, commented local")
        << QByteArray() << QByteArray("# deb file:///media/usb softcenter/\n") << true;
}

void RepositoryScriptTest::checkRepository()
{
    QFETCH(QByteArray, networkList);
    QFETCH(QByteArray, localList);
    QFETCH(bool, due);
    if (networkList != "-")
        QVERIFY(writeFile(list(kNetworkList), networkList));
    if (localList != "-")
        QVERIFY(writeFile(list(kLocalList), localList));

    // check_repository.sh is run with bash, unlike removeAptlist.sh, which runs with sh.
    const ScriptResult result = runScript(QStringLiteral("bash"),
                                          {m_program->filePath(QStringLiteral("check_repository.sh"))},
                                          environment());

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, due ? 0 : 1);
    // When due, stdout must be exactly the expected line plus a newline; otherwise it must be
    // empty.
    QCOMPARE(result.out, due ? kNetworkLine + '\n' : QByteArray());
    // The script only answers; writing is the helper's job.
    QCOMPARE(readFile(list(kNetworkList)), networkList == "-" ? QByteArray() : networkList);
}

QTEST_GUILESS_MAIN(RepositoryScriptTest)
#include "tst_repositoryscript.moc"
