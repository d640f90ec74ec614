// The fixtures that touch the machine leave nothing behind, and the CI
// entry point refuses to run what it cannot test.

#include "LocalAptRepo.h"
#include "PolkitStub.h"
#include "PrivateSystemBus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
const char kBusChildArgument[] = "--start-private-bus-and-wait";

// Runs as a child test process: starts a private bus and the polkit
// stand-in on it, prints their process ids and waits to be killed.
int startBusAndWait(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PrivateSystemBus bus;
    PolkitStub polkit;
    if (!bus.start() || !polkit.start())
        return 1;
    std::printf("%lld %lld\n", static_cast<long long>(bus.pid()), static_cast<long long>(polkit.pid()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// Alive and not a zombie waiting to be reaped.
bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    return end > 0 && text.mid(end + 2, 1) != "Z" && text.mid(end + 2, 1) != "X";
}

bool buildPackage(const QString &folder, const QByteArray &name, const QByteArray &maintainer,
                  QString *deb)
{
    const QString tree = folder + QLatin1Char('/') + QString::fromLatin1(name);
    QDir().mkpath(tree + QStringLiteral("/DEBIAN"));
    QFile control(tree + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return false;
    control.write("Package: " + name + "\nVersion: 1.0\nArchitecture: all\nMaintainer: " + maintainer
                  + "\nDescription: left over by an interrupted swcenter test\n");
    control.close();
    *deb = tree + QStringLiteral(".deb");
    return QProcess::execute(QStringLiteral("dpkg-deb"),
                             {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), tree, *deb})
        == 0;
}

bool dpkg(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("dpkg"), arguments);
    return process.waitForFinished(120000) && process.exitCode() == 0;
}
} // namespace

class TestHarnessFixtures final : public QObject
{
    Q_OBJECT

private slots:
    void busAndStandInEndWithAKilledTest();
    void localRepositoryPurgesLeftoverTestPackages();
    void ciRefusesToRunWithoutRoot();
};

void TestHarnessFixtures::busAndStandInEndWithAKilledTest()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kBusChildArgument)});
    QVERIFY(child.waitForStarted(5000));
    while (!child.canReadLine())
        QVERIFY2(child.waitForReadyRead(30000), "the child did not start its bus");
    const QList<QByteArray> pids = child.readLine().trimmed().split(' ');
    QCOMPARE(pids.size(), 2);
    const qint64 daemon = pids.at(0).toLongLong();
    const qint64 polkit = pids.at(1).toLongLong();
    QVERIFY(daemon > 0 && polkit > 0);
    QVERIFY(processRuns(daemon));
    QVERIFY(processRuns(polkit));

    // As ctest's time-out does it: SIGKILL, no destructor runs.
    child.kill();
    QVERIFY(child.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(daemon), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(polkit), 10000);
}

void TestHarnessFixtures::localRepositoryPurgesLeftoverTestPackages()
{
    if (::geteuid() != 0)
        QSKIP("installs packages with dpkg: needs root");
    QTemporaryDir folder;
    QString leftover;
    QString foreign;
    QVERIFY(buildPackage(folder.path(), "swctest-leftover", "swcenter tests <tests@localhost>",
                         &leftover));
    QVERIFY(buildPackage(folder.path(), "swctest-foreign", "Someone Else <else@example.org>",
                         &foreign));
    QVERIFY(dpkg({QStringLiteral("-i"), leftover, foreign}));
    QVERIFY(LocalAptRepo::isInstalled(QStringLiteral("swctest-leftover")));

    {
        LocalAptRepo repo;
        QVERIFY(!LocalAptRepo::isInstalled(QStringLiteral("swctest-leftover")));
        QVERIFY(LocalAptRepo::installedTestPackages().isEmpty());
        // A package of someone else is never touched, whatever its name.
        QVERIFY(LocalAptRepo::isInstalled(QStringLiteral("swctest-foreign")));
    }
    QVERIFY(LocalAptRepo::isInstalled(QStringLiteral("swctest-foreign")));
    QVERIFY(dpkg({QStringLiteral("--purge"), QStringLiteral("swctest-foreign")}));
}

void TestHarnessFixtures::ciRefusesToRunWithoutRoot()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the CI entry point as another user");
    // Anything but a quick, clear refusal would start installing and
    // building as the unprivileged user. A copy of the script, because the
    // checkout may lie where that user cannot read (the refusal comes
    // before the script looks at its own folder).
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("run"));
    QVERIFY(QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/.ci/run"), script));
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(folder.path(), readable));
    QVERIFY(QFile::setPermissions(script, readable));
    QProcess ci;
    ci.start(QStringLiteral("setpriv"),
             {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
              QStringLiteral("--clear-groups"), QStringLiteral("sh"), script});
    QVERIFY(ci.waitForFinished(30000));
    QCOMPARE(ci.exitCode(), 1);
    QVERIFY2(ci.readAllStandardError().contains("must run as root"), "no clear message");
    QCOMPARE(ci.readAllStandardOutput(), QByteArray());
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kBusChildArgument) == 0)
        return startBusAndWait(argc, argv);
    QCoreApplication app(argc, argv);
    TestHarnessFixtures test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_harness_fixtures.moc"
