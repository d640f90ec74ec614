// One user's medium is the machine's source; a second user's program starts
// and sees the network come and go. The second session cannot see the first
// user's medium (its folder is the first user's own), so it must leave the
// machine's source alone: no repoManage call, no password prompt, the lists
// as they were, and its box says which source is in use. The second user is
// a copy of this test in a child process under its own uid (setpriv) with
// the program's real services and window (offscreen), on the private system
// bus with the real helper service and the polkit stand-in. Root only.
#include "PrivateSystemBus.h"
#include "RootHelperService.h"
#include "StoreFixture.h"
#include "WindowWorld.h"

#include "base/Globals.h"
#include "base/HelperClient.h"
#include "repo/RepoInfor.h"
#include "repo/RepoSourceList.h"
#include "ui/MainWindow.h"
#include "ui/RepoSourceBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const char kChildArgument[] = "--second-user";
const uint kFirstUser = 65533;
// The bus lets only users with an account connect: "nobody".
const uint kSecondUser = 65534;
const QString kRepoManageAction = QStringLiteral("org.polkit.orbsoftwarecenter.repoManage");

const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The second user's program: start, the network up, down and up again as
// the connectivity watch reports it; then what the box shows.
int runSecondUser(int argc, char **argv)
{
    QApplication app(argc, argv);
    setProgramDir(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/program"));
    StoreFixture store;
    if (!store.isValid())
        return 2;
    WindowWorld world;
    if (!world.waitForFirstCheck(60000))
        return 3;
    MainWindow *window = world.window();
    world.duties().sources->isConnectedNetwork();
    world.duties().sources->disConnectedNetwork();
    world.duties().sources->isConnectedNetwork();
    // A helper call the box started would be answered by now.
    QTest::qWait(3000);
    const RepoInfor entry = world.duties().sourceBox->currentEntry();
    const auto *box = window->findChild<QComboBox *>(QStringLiteral("softsourceBox"));
    std::printf("source type %d active %d shown %d name %s\n", int(entry.type), int(entry.active),
                int(box && !box->isHidden()), entry.name.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestSourceOtherUser final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondSessionLeavesTheFirstUsersMediumAlone();

private:
    PrivateSystemBus m_bus;
    std::unique_ptr<RootHelperService> m_helper;
    QTemporaryDir m_shared;
};

void TestSourceOtherUser::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("runs a process as another user and makes a medium folder under /media: root only");
    QVERIFY(m_bus.start());
    m_helper = std::make_unique<RootHelperService>();
    QVERIFY2(m_helper->start(), qPrintable(m_helper->errorString()));
    // Every user reads the machine's lists.
    QVERIFY(QFile::setPermissions(QFileInfo(m_helper->localListPath()).absolutePath(), kOpen));
    QVERIFY(QFile::setPermissions(m_shared.path(), kOpen));
}

void TestSourceOtherUser::secondSessionLeavesTheFirstUsersMediumAlone()
{
    // The first user's medium, in a folder only that user may enter, as the
    // desktop mounts it (/media/<user>/<label>).
    QTemporaryDir userMedia(QStringLiteral("/media/swctest-first-user-XXXXXX"));
    QVERIFY(userMedia.isValid());
    const QString medium = userMedia.filePath(QStringLiteral("REPO#1"));
    QVERIFY(QDir().mkpath(medium + QStringLiteral("/softcenter")));
    QFile marker(medium + QStringLiteral("/softcenter/.tal_conf"));
    QVERIFY(marker.open(QIODevice::WriteOnly) && marker.write("Name:First user's medium\n") > 0);
    marker.close();
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kFirstUser),
                                                         userMedia.path()}),
             0);
    QVERIFY(QFile::setPermissions(userMedia.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The first user chose it: the helper wrote the machine's local list.
    const QString line = RepoSourceList::localSourceLine(medium);
    QCOMPARE(HelperClient(HelperClient::answerTimeoutMs).repoManage(line), QStringLiteral("yes"));
    const QByteArray localList = line.toUtf8();
    QFile::remove(m_helper->networkListPath());
    QVERIFY(m_helper->polkit().clearChecks());

    // The second user's program, on a program folder of its own.
    const QString home = m_shared.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/run")));
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(SWC_PROGRAM_DIR),
                                                     home + QStringLiteral("/program")}),
             0);
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), m_shared.filePath(QStringLiteral("user"))));
    QVERIFY(QFile::setPermissions(m_shared.filePath(QStringLiteral("user")), kOpen));
    QVERIFY(QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kSecondUser),
                                                         home}),
             0);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SWCENTER_DEMO_STATUS"), QStringLiteral("0"));
    env.insert(QStringLiteral("SWC_LOCAL_SOURCE_LIST"), m_helper->localListPath());
    env.insert(QStringLiteral("SWC_WORKER_PKEXEC"), QString()); // no tasks run here
    env.remove(QStringLiteral("APT_CONFIG"));
    env.remove(QStringLiteral("SWCENTER_TASK_PORT"));
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(home);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=%1").arg(kSecondUser), QStringLiteral("--regid=%1").arg(kSecondUser),
                  QStringLiteral("--clear-groups"), m_shared.filePath(QStringLiteral("user")),
                  QString::fromLatin1(kChildArgument), home});
    QVERIFY(second.waitForStarted(10000));
    QVERIFY(second.waitForFinished(180000));
    const QByteArray out = second.readAllStandardOutput();
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1: %2").arg(second.exitCode()).arg(QString::fromUtf8(out))));

    // No source change was asked for, so none reached the helper.
    bool asked = false;
    const QList<PolkitStub::Check> checks = m_helper->polkit().checks(&asked);
    QVERIFY(asked);
    for (const PolkitStub::Check &check : checks)
        QVERIFY2(check.actionId != kRepoManageAction, "the second session asked to change the machine's source");
    QFile list(m_helper->localListPath());
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), localList);
    QVERIFY(!QFile::exists(m_helper->networkListPath()));
    // The box names the source in use.
    QVERIFY2(out.contains("source type 3 active 1 shown 1 name "), out.constData());
    QVERIFY2(QString::fromUtf8(out).contains(QStringLiteral("另一位用户的介质（REPO#1）")), out.constData());
}

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], kChildArgument) == 0)
        return runSecondUser(argc, argv);
    QCoreApplication app(argc, argv);
    TestSourceOtherUser test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_source_other_user.moc"
