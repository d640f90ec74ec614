// Two desktop users run the program at the same time on one machine, each
// with their own data, window and tasks, and both install from a local
// repository at once. Each user is a copy of this test in a child process
// under its own uid (setpriv) with the program's real services and window
// (offscreen) on the shared private system bus; the worker runs as that
// user and, as on a desktop, gets root through an elevation program: a
// stand-in for pkexec (tests/support/elevation_*.py) served by this root
// test. Root only; run under the shared dpkg lock.
#include "LocalAptRepo.h"
#include "PrivateSystemBus.h"
#include "StoreFixture.h"
#include "WindowWorld.h"

#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "tasks/APTTaskManager.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const char kChildArgument[] = "--user-child";
const int kInstallMs = 300000;
struct User
{
    uint uid;
    QString package;
};
const User kUsers[] = {{65534, QStringLiteral("swctest-user-a")}, {65533, QStringLiteral("swctest-user-b")}};

// One user's program: services and window on this user's own program
// directory and databases; installs the package through the page object
// and waits until dpkg has it. Prints its task channel's port.
int runUser(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString home = QString::fromLocal8Bit(argv[2]);
    const QString package = QString::fromLocal8Bit(argv[3]);
    setProgramDir(home + QStringLiteral("/program"));
    StoreFixture store;
    if (!store.isValid() || !store.addCatalogueEntry(package))
        return 2;
    WindowWorld world;
    if (!world.waitForFirstCheck(60000))
        return 3;
    APTTaskManager *engine = world.services().pageObject->taskManager();
    std::printf("uid %u port %u\n", uint(::getuid()), uint(engine->port()));
    std::fflush(stdout);
    world.services().pageObject->installSoftware(package, QString());
    if (!QTest::qWaitFor([&] { return LocalAptRepo::isInstalled(package); }, kInstallMs))
        return 4;
    std::printf("installed %s\n", qPrintable(package));
    return 0;
}

bool chownTree(const QString &path, uint uid)
{
    return QProcess::execute(QStringLiteral("chown"),
                             {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(uid), path}) == 0;
}

} // namespace

class TestTwoUsers final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void twoUsersInstallAtOnce();

private:
    bool prepareUser(const User &user);
    void startUser(const User &user, QProcess *process);

    PrivateSystemBus m_bus;
    std::unique_ptr<LocalAptRepo> m_repo;
    // World-readable: the copies of this test and of the elevation client
    // the users run (the source and build trees may be private), and each
    // user's home.
    QTemporaryDir m_shared;
    QProcess m_elevation;
};

void TestTwoUsers::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("runs processes as other users and installs packages: root only");
    QVERIFY(m_bus.start());
    m_repo = std::make_unique<LocalAptRepo>();
    for (const User &user : kUsers)
        QVERIFY(m_repo->addPackage({user.package, QStringLiteral("1.0")}));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File), qPrintable(m_repo->errorString()));
    QVERIFY(m_repo->update());

    QVERIFY(QFile::setPermissions(m_shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                       | QFile::ExeOther));
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    for (const QString &name : {QStringLiteral("elevation_client.py"), QStringLiteral("elevation_server.py")}) {
        QVERIFY(QFile::copy(QStringLiteral(SWC_TEST_SUPPORT_DIR "/") + name, m_shared.filePath(name)));
        QVERIFY(QFile::setPermissions(m_shared.filePath(name), executable));
    }
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), m_shared.filePath(QStringLiteral("user"))));
    QVERIFY(QFile::setPermissions(m_shared.filePath(QStringLiteral("user")), executable));

    // The root side of the elevation, with the repository's APT setup.
    QProcessEnvironment env = m_repo->environment();
    env.insert(QStringLiteral("SWC_WORKER_LOCK_TIMEOUT"), QStringLiteral("150"));
    m_elevation.setProcessEnvironment(env);
    m_elevation.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_elevation.start(QStringLiteral("/usr/bin/python3"),
                      {m_shared.filePath(QStringLiteral("elevation_server.py")),
                       m_shared.filePath(QStringLiteral("elevation.socket"))});
    QVERIFY(m_elevation.waitForReadyRead(10000));
    QCOMPARE(m_elevation.readLine().trimmed(), QByteArray("listening"));
    for (const User &user : kUsers)
        QVERIFY(prepareUser(user));
}

void TestTwoUsers::cleanupTestCase()
{
    m_elevation.kill();
    m_elevation.waitForFinished(5000);
    m_repo.reset(); // purges the packages
}

bool TestTwoUsers::prepareUser(const User &user)
{
    const QString home = m_shared.filePath(QStringLiteral("home%1").arg(user.uid));
    return QDir().mkpath(home + QStringLiteral("/run"))
        && QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(SWC_PROGRAM_DIR),
                                                    home + QStringLiteral("/program")}) == 0
        && QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        && chownTree(home, user.uid);
}

void TestTwoUsers::startUser(const User &user, QProcess *process)
{
    const QString home = m_shared.filePath(QStringLiteral("home%1").arg(user.uid));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SWCENTER_DEMO_STATUS"), QStringLiteral("0"));
    env.insert(QStringLiteral("SWC_WORKER_PKEXEC"), m_shared.filePath(QStringLiteral("elevation_client.py")));
    env.insert(QStringLiteral("SWC_TEST_ELEVATION_SOCKET"), m_shared.filePath(QStringLiteral("elevation.socket")));
    env.remove(QStringLiteral("APT_CONFIG")); // the user's program reads no APT lists of the test's
    // The program's own task channel: each instance finds a free port.
    env.remove(QStringLiteral("SWCENTER_TASK_PORT"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(home);
    // Their log goes to the test's output (never a pipe nobody reads).
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=%1").arg(user.uid), QStringLiteral("--regid=%1").arg(user.uid),
                    QStringLiteral("--clear-groups"), m_shared.filePath(QStringLiteral("user")),
                    QString::fromLatin1(kChildArgument), home, user.package});
}

void TestTwoUsers::twoUsersInstallAtOnce()
{
    QProcess first;
    QProcess second;
    startUser(kUsers[0], &first);
    startUser(kUsers[1], &second);
    QVERIFY(first.waitForStarted(10000) && second.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return first.state() == QProcess::NotRunning
                                         && second.state() == QProcess::NotRunning; }, kInstallMs + 60000));
    const QByteArray out1 = first.readAllStandardOutput();
    const QByteArray out2 = second.readAllStandardOutput();
    const QString report = QStringLiteral("first (exit %1): %2\nsecond (exit %3): %4")
                               .arg(first.exitCode())
                               .arg(QString::fromLocal8Bit(out1))
                               .arg(second.exitCode())
                               .arg(QString::fromLocal8Bit(out2));
    QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0, qPrintable(report));
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, qPrintable(report));
    QVERIFY(out1.contains("installed " + kUsers[0].package.toUtf8()));
    QVERIFY(out2.contains("installed " + kUsers[1].package.toUtf8()));
    // Each ran under its own uid with a task channel of its own.
    QVERIFY(out1.contains("uid 65534 port "));
    QVERIFY(out2.contains("uid 65533 port "));
    const QByteArray port1 = out1.mid(out1.indexOf("port ") + 5).split('\n').first();
    const QByteArray port2 = out2.mid(out2.indexOf("port ") + 5).split('\n').first();
    QVERIFY2(port1 != port2, qPrintable(report));
    for (const User &user : kUsers)
        QVERIFY(LocalAptRepo::isInstalled(user.package));
}

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], kChildArgument) == 0)
        return runUser(argc, argv);
    QCoreApplication app(argc, argv);
    TestTwoUsers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_two_users.moc"
