// The page bridge against the real machine (root): the reconciliation of
// the program's records with the packages dpkg has, the window's own task
// list running two installs one after the other with the real worker and
// apt-get on a local repository, and pages starting only the applications
// that installed packages bring, with records whose command comes from the
// package's own desktop entry.
#include "BridgeFixture.h"
#include "LocalAptRepo.h"

#include "base/Globals.h"
#include "bridge/PageScriptCaller.h"
#include "store/SoftwareDao.h"
#include "tasks/InstalledApplications.h"
#include "tasks/TaskInfo.h"
#include "ui/MainWindow.h"
#include "bridge/Orb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QString kKnown = QStringLiteral("swcbridge-known");
const QString kUnknown = QStringLiteral("swcbridge-unknown");
const QString kFglrx = QStringLiteral("fglrx");
const QString kFirst = QStringLiteral("swcbridge-first");
const QString kSecond = QStringLiteral("swcbridge-second");
const QString kLaunch = QStringLiteral("swcbridge-launch");
const QString kTerminalApp = QStringLiteral("swcbridge-terminal-app");

}

class TestBridgePackages final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void reconciliationFollowsTheMachine();
    void twoWindowInstallsRunOneAfterTheOther();
    void pagesStartOnlyInstalledApplications();

private:
    bool aptGet(const QStringList &arguments);
    // Runs a page script, then waits until the window started or refused
    // what it asked to start.
    void launchFromPage(const QString &script);
    QString marker(const QString &name) const;

    QTemporaryDir m_marks;

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<BridgeFixture> m_fixture;
};

void TestBridgePackages::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installs packages with the real apt-get: needs root");
    m_repo = std::make_unique<LocalAptRepo>();
    for (const QString &name : {kKnown, kUnknown, kFglrx, kFirst, kSecond})
        QVERIFY2(m_repo->addPackage({name, "1.0"}), qPrintable(m_repo->errorString()));
    // A stand-in application: its program writes its arguments into the
    // file its second argument names; the entry quotes that path.
    LocalAptRepo::Package launch{kLaunch, "1.0"};
    launch.withDesktopEntry = true;
    launch.desktopExec = QStringLiteral("/usr/lib/%1/run --mark \"%2\" %U").arg(kLaunch, marker("launch mark"));
    launch.programScript = QStringLiteral("printf '%s\\n' \"$@\" > \"$2\"");
    QVERIFY2(m_repo->addPackage(launch), qPrintable(m_repo->errorString()));
    LocalAptRepo::Package terminalApp{kTerminalApp, "1.0"};
    terminalApp.withDesktopEntry = true;
    terminalApp.desktopExec = QStringLiteral("/bin/true --swcbridge %F");
    QVERIFY2(m_repo->addPackage(terminalApp), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    // The program reads the package cache and runs its worker with the
    // repository's configuration only.
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toUtf8());

    m_fixture = std::make_unique<BridgeFixture>(QList<BridgeFixture::Entry>{
        {kKnown, "utils", "known to the catalogue"}, {kFglrx, "x11", "driver"},
        {kFirst, "utils", "first install"}, {kSecond, "utils", "second install"},
        {kLaunch, "utils", "stand-in application"}, {kTerminalApp, "utils", "installed from a terminal"}});
    QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->errorString()));
    QVERIFY(m_fixture->createWindow());
}

void TestBridgePackages::cleanupTestCase()
{
    m_fixture.reset();
    m_repo.reset(); // purges every package it built
    qunsetenv("APT_CONFIG");
}

bool TestBridgePackages::aptGet(const QStringList &arguments)
{
    QString output;
    const bool ok = m_repo->runAptGet(QStringList{"-y"} + arguments, &output);
    if (!ok)
        qWarning().noquote() << output;
    return ok;
}

void TestBridgePackages::reconciliationFollowsTheMachine()
{
    SoftwareDao dao;
    // Installed by other means: a row appears, marked as known to the
    // catalogue or not.
    QVERIFY(aptGet({"install", kKnown, kUnknown, kFglrx}));
    m_fixture->js("QT.checkSoftwares()");
    const SoftwareModel known = dao.findByPackageName(kKnown);
    const SoftwareModel unknown = dao.findByPackageName(kUnknown);
    QCOMPARE(known.record, qint16(1));
    QVERIFY(known.softwareId > 0);
    QCOMPARE(known.cv, QStringLiteral("1.0"));
    QCOMPARE(known.status, qint16(3));
    QCOMPARE(unknown.packageName, kUnknown);
    QCOMPARE(unknown.record, qint16(0));
    QCOMPARE(unknown.softwareId, qint64(-1));

    // A newer fglrx in the repository: counted only on the machine model
    // that needs it.
    QVERIFY(m_repo->addPackage({kFglrx, "2.0"}));
    QVERIFY(m_repo->writeIndex() && m_repo->update());
    bFglrxMachine = false;
    QCOMPARE(m_fixture->js("QT.checkSoftwares()").toInt(), 0);
    bFglrxMachine = true;
    QCOMPARE(m_fixture->js("QT.checkSoftwares()").toInt(), 1);
    QCOMPARE(dao.findByPackageName(kFglrx).status, qint16(7));
    QCOMPARE(dao.findByPackageName(kFglrx).nv, QStringLiteral("2.0"));
    bFglrxMachine = false;

    // Removed by other means: the row goes.
    QVERIFY(aptGet({"remove", kKnown}));
    m_fixture->js("QT.checkSoftwares()");
    QVERIFY(dao.findByPackageName(kKnown).packageName.isEmpty());
    QCOMPARE(dao.findByPackageName(kUnknown).packageName, kUnknown);
    QVERIFY(aptGet({"remove", kUnknown, kFglrx}));
}

void TestBridgePackages::twoWindowInstallsRunOneAfterTheOther()
{
    m_fixture->clearCalls();
    const QString first = QString::number(m_fixture->js("QT.getAppID('" + kFirst + "')").toLongLong());
    const QString second = QString::number(m_fixture->js("QT.getAppID('" + kSecond + "')").toLongLong());
    m_fixture->js(QStringLiteral("Orb.installSoftware('%1', '%2'); Orb.installSoftware('%3', '%4')")
                      .arg(first, kFirst, second, kSecond));
    const TaskList &list = m_fixture->window()->orb()->taskManager().taskList();
    QCOMPARE(list.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(list.size(), 0, 120000);
    QVERIFY(LocalAptRepo::isInstalled(kFirst));
    QVERIFY(LocalAptRepo::isInstalled(kSecond));
    QCOMPARE(SoftwareDao().findByPackageName(kFirst).status, qint16(3));
    QCOMPARE(SoftwareDao().findByPackageName(kSecond).status, qint16(3));

    QStringList removed;
    QStringList finished;
    for (const QVariant &call : m_fixture->calls()) {
        const QVariantList values = call.toList();
        if (values.value(0).toString() == "removeTr")
            removed << values.value(1).toString();
        if (values.value(0).toString() == "receiveAllMSGsFromQT") {
            const QVariantMap record = values.value(1).toList().value(0).toMap();
            if (record.value("softwareStatus").toInt() == 3)
                finished << record.value("software").toString();
        }
    }
    QCOMPARE(removed, (QStringList{"15", "16"}));
    QCOMPARE(finished, (QStringList{kFirst, kSecond}));
    QVERIFY(aptGet({"remove", kFirst, kSecond}));
}

QString TestBridgePackages::marker(const QString &name) const
{
    return m_marks.filePath(name);
}

void TestBridgePackages::launchFromPage(const QString &script)
{
    m_fixture->js(script);
    m_fixture->window()->orb()->waitForLaunches();
}

void TestBridgePackages::pagesStartOnlyInstalledApplications()
{
    const QString started = marker("launch mark");
    const QString expected = QStringLiteral("/usr/lib/%1/run --mark \"%2\"").arg(kLaunch, started);
    const QString poison = QStringLiteral("sh -c \"touch %1\"").arg(marker("poison"));
    // The catalogue's rows carry a command of their own; it must never be
    // taken for one.
    for (const QString &name : {kLaunch, kTerminalApp})
        QVERIFY(m_fixture->exec("softwarecenter2.db", "update isoftware set cmd = ? where software = ?", {poison, name}));
    QCOMPARE(m_fixture->scalar("softwarecenter2.db", "select cmd from isoftware where software = ?", {kLaunch})
                 .toString(),
             poison);

    // Installed through the window: the record's command is the entry's.
    const QString id = QString::number(m_fixture->js("QT.getAppID('" + kLaunch + "')").toLongLong());
    m_fixture->js(QStringLiteral("Orb.installSoftware('%1', '%2')").arg(id, kLaunch));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->window()->orb()->taskManager().taskList().size(), 0, 120000);
    QVERIFY(LocalAptRepo::isInstalled(kLaunch));
    SoftwareDao dao;
    QCOMPARE(dao.findByPackageName(kLaunch).status, qint16(3));
    QCOMPARE(dao.findByPackageName(kLaunch).cmd, expected);
    QCOMPARE(InstalledApplications::commandOf(kLaunch), expected);

    // The installed application starts, from its record or its command.
    launchFromPage(QStringLiteral("Orb.openSoftware('%1')").arg(kLaunch));
    QTRY_VERIFY(QFile::exists(started));
    QFile output(started);
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(output.readAll()), QStringLiteral("--mark\n%1\n").arg(started));
    output.close();
    QVERIFY(QFile::remove(started));
    launchFromPage(QStringLiteral("Orb.openApp(%1)").arg(PageScriptCaller::scriptString(expected)));
    QTRY_VERIFY(QFile::exists(started));
    QVERIFY(QFile::remove(started));

    // Anything else starts nothing: a shell line, the installed program with
    // other arguments, the command with more after it.
    const QStringList refused{
        QStringLiteral("sh -c \"touch %1\"").arg(marker("shell")),
        QStringLiteral("sh -c 'touch %1'").arg(marker("shell")),
        QStringLiteral("/usr/lib/%1/run --mark %2").arg(kLaunch, marker("other")),
        expected + QStringLiteral("; touch ") + marker("shell"),
        QStringLiteral("touch %1").arg(marker("shell"))};
    for (const QString &command : refused)
        launchFromPage(QStringLiteral("Orb.openApp(%1)").arg(PageScriptCaller::scriptString(command)));
    // A record whose command was planted: the package's own entry starts.
    SoftwareModel planted = dao.findByPackageName(kLaunch);
    planted.cmd = poison;
    QVERIFY(dao.update(planted));
    launchFromPage(QStringLiteral("Orb.openSoftware('%1')").arg(kLaunch));
    launchFromPage(QStringLiteral("Orb.openSoftware('%1')").arg(kKnown)); // not installed: no record
    QTRY_VERIFY(QFile::exists(started));
    QTest::qWait(500); // what a refused start would have written by now
    for (const QString &name : {QStringLiteral("shell"), QStringLiteral("other"), QStringLiteral("poison")})
        QVERIFY2(!QFile::exists(marker(name)), qPrintable(name));

    // Reconciliation puts the entry's command back, whatever the row or the
    // catalogue said.
    m_fixture->js("QT.checkSoftwares()");
    QCOMPARE(dao.findByPackageName(kLaunch).cmd, expected);

    // Installed from a terminal: recorded with its entry's command.
    QVERIFY(aptGet({"install", kTerminalApp}));
    m_fixture->duties().terminal->terminalInstallPkgSlot(kTerminalApp);
    QCOMPARE(dao.findByPackageName(kTerminalApp).cmd, QStringLiteral("/bin/true --swcbridge"));
    QVERIFY(aptGet({"remove", kLaunch, kTerminalApp}));
}

QTEST_MAIN(TestBridgePackages)
#include "test_bridge_packages.moc"
