// A repository medium from plugging to installing, with real parts: the
// UDisks stand-in announces a signed medium, the source box offers it,
// choosing it has the real helper write the local list, re-points the
// catalogue and refreshes the package lists, the real worker installs a
// package from it, and unplugging returns to the network source. Root only;
// installs a dummy package (run under flock /tmp/swc-dpkg.lock).
#include "LocalAptRepo.h"
#include "PrivateSystemBus.h"
#include "SignedMedium.h"
#include "UDisksStub.h"
#include "StoreFixture.h"
#include "RecordingPages.h"
#include "RootHelperService.h"
#include "StandInWorker.h"

#include "base/Globals.h"
#include "repo/AptSourceDeviceManage.h"
#include "ui/RepoSourceBox.h"
#include "repo/RepoSwitch.h"
#include "store/ISoftwareDao.h"
#include "tasks/APTTaskManager.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kPackage = QStringLiteral("swcmedia-app");
const QString kNetworkLine = QStringLiteral("deb http://repo.example.org:83/softcenter_new utopic Main\n");
const int kAptTimeoutMs = 180000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The media watcher and the source box, wired as the main window wires them;
// a local choice refreshes the package lists through the task engine.
struct SourceRig
{
    SourceRig(const QString &programDir, const QString &mountTable, const QString &localList,
              APTTaskManager *manager)
        : watcher(places(programDir, mountTable))
        , repoSwitch(programDir, QStringLiteral("repo.example.org"))
        , sourceBox(&box, &watcher, &repoSwitch)
    {
        sourceBox.setLocalListPath(localList);
        sourceBox.setNetworkSourceLine(kNetworkLine);
        QObject::connect(&watcher, &AptSourceDeviceManage::DeviceAdded, &sourceBox,
                         [this] { sourceBox.fillSourceCombo(RepoSourceBox::Device); });
        QObject::connect(&watcher, &AptSourceDeviceManage::DeviceRemoved, &sourceBox,
                         [this] { sourceBox.fillSourceCombo(RepoSourceBox::Device); });
        QObject::connect(&sourceBox, &RepoSourceBox::packageListUpdateRequested, manager, &APTTaskManager::update);
    }
    static AptSourceDeviceManage::Places places(const QString &programDir, const QString &mountTable)
    {
        AptSourceDeviceManage::Places p;
        p.mountTable = mountTable;
        p.fixedDirectory = programDir + QStringLiteral("/usr");
        return p;
    }

    AptSourceDeviceManage watcher;
    QComboBox box;
    RepoSwitch repoSwitch;
    RepoSourceBox sourceBox;
};

} // namespace

class TestMediaEndToEnd final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void mediumFromPluggingToInstallAndBack();
    void mediumSignedByAStrangerInstallsNothing();

private:
    bool waitForQueueEmpty();
    void writeMountTable(const QStringList &mountPoints);

    std::unique_ptr<PrivateSystemBus> m_bus;
    std::unique_ptr<RootHelperService> m_helper;
    std::unique_ptr<UDisksStub> m_udisks;
    std::unique_ptr<SignedMedium> m_medium;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<RecordingPages> m_pages;
    std::unique_ptr<APTTaskManager> m_manager;
};

void TestMediaEndToEnd::initTestCase()
{
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/media")).isWritable())
        QSKIP("installs a package with the real apt-get and uses /media: needs root");
    m_bus = std::make_unique<PrivateSystemBus>();
    QVERIFY(m_bus->start());
    m_helper = std::make_unique<RootHelperService>();
    QVERIFY2(m_helper->start(), qPrintable(m_helper->errorString()));
    m_udisks = std::make_unique<UDisksStub>();
    QVERIFY(m_udisks->start());

    m_medium = std::make_unique<SignedMedium>();
    QVERIFY2(m_medium->create(QStringLiteral("Test medium"), {kPackage + QStringLiteral("=1.0")}),
             qPrintable(m_medium->errorString()));
    // apt reads the lists the helper writes, and trusts the medium's key
    // only through this configuration.
    QVERIFY(m_medium->writeAptConfig(QFileInfo(m_helper->localListPath()).absolutePath()));
    qputenv("APT_CONFIG", m_medium->aptConfigPath().toLocal8Bit());
    qputenv("SWC_WORKER_LOCK_TIMEOUT", "150");

    m_work = std::make_unique<QTemporaryDir>();
    const QString program = m_work->path();
    QVERIFY(QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/program/files/apt-get-bash.py"),
                        program + QStringLiteral("/apt-get-bash.py")));
    QDir().mkpath(program + QStringLiteral("/lists"));
    qputenv("SWC_APT_SOURCES_DIR", (program + QStringLiteral("/lists")).toUtf8());
    setProgramDir(program);

    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    m_pages = std::make_unique<RecordingPages>();
    QVERIFY(m_pages->isLoaded());
    m_manager = std::make_unique<APTTaskManager>(StandInWorker::freeUdpPort());
    m_pages->qtCallJS()->follow(m_manager.get());
    QTRY_VERIFY(m_manager->isWorkerRunning());
}

void TestMediaEndToEnd::cleanupTestCase()
{
    m_manager.reset();
    m_pages.reset();
    if (::geteuid() == 0 && LocalAptRepo::isInstalled(kPackage))
        QProcess::execute(QStringLiteral("dpkg"), {QStringLiteral("--purge"), kPackage});
    setProgramDir(QString());
    qunsetenv("APT_CONFIG");
    qunsetenv("SWC_APT_SOURCES_DIR");
    m_medium.reset();
    m_udisks.reset();
    m_helper.reset();
    m_bus.reset();
    QVERIFY(!LocalAptRepo::isInstalled(kPackage));
}

bool TestMediaEndToEnd::waitForQueueEmpty()
{
    QElapsedTimer timer;
    timer.start();
    while (m_manager->taskCount() > 0 && timer.elapsed() < kAptTimeoutMs)
        QTest::qWait(50);
    return m_manager->taskCount() == 0;
}

void TestMediaEndToEnd::writeMountTable(const QStringList &mountPoints)
{
    QFile table(m_work->filePath(QStringLiteral("mtab")));
    QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    table.write("/dev/sda1 / ext4 rw 0 0\n");
    for (const QString &point : mountPoints)
        table.write(QStringLiteral("/dev/sdz1 %1 vfat rw 0 0\n").arg(point).toLocal8Bit());
}

void TestMediaEndToEnd::mediumFromPluggingToInstallAndBack()
{
    netState = 0;
    writeMountTable({});
    SourceRig rig(m_work->path(), m_work->filePath(QStringLiteral("mtab")), m_helper->localListPath(),
                  m_manager.get());
    AptSourceDeviceManage &watcher = rig.watcher;
    QComboBox &box = rig.box;
    RepoSourceBox &sourceBox = rig.sourceBox;
    RepoSwitch &repoSwitch = rig.repoSwitch;
    QSignalSpy statuses(&sourceBox, &RepoSourceBox::statusChanged);
    QSignalSpy checks(&repoSwitch, &QThread::started);

    sourceBox.fillSourceCombo(RepoSourceBox::Device);
    QCOMPARE(box.count(), 1);
    QVERIFY(ISoftwareDao().findBySoftware(kPackage).software.isEmpty());

    // Plugged and mounted: the box offers the medium.
    QVERIFY(m_udisks->addDevice(QStringLiteral("usbstick"), QStringLiteral("usb"), {}, false, false));
    QTRY_COMPARE(watcher.lastEvent(), QStringLiteral("DeviceAdded"));
    writeMountTable({m_medium->path()});
    QVERIFY(m_udisks->changeDevice(QStringLiteral("usbstick"), {m_medium->path()}, true));
    QTRY_COMPARE_WITH_TIMEOUT(box.count(), 2, 10000);
    QCOMPARE(box.itemText(1), QStringLiteral("Test medium(1.0)      "));

    // Chosen: the local list through the helper, the medium's catalogue,
    // the local status and a package-list refresh.
    box.setCurrentIndex(1);
    sourceBox.changeSource(1, RepoSourceBox::UserOrNetwork);
    QTRY_VERIFY_WITH_TIMEOUT(!sourceBox.isMediumPending(), 30000);
    const QByteArray line = QStringLiteral("deb file://%1 softcenter/").arg(m_medium->path()).toUtf8();
    QCOMPARE(readAll(m_helper->localListPath()), line);
    QVERIFY(!line.contains("trusted"));
    QCOMPARE(statuses.last().first().value<qint8>(), qint8(1));
    QCOMPARE(catalogueDbPath, m_medium->path() + QStringLiteral("/softcenter/softwarecenter2.db"));
    QCOMPARE(ISoftwareDao().findBySoftware(kPackage).software, kPackage);
    QVERIFY(waitForQueueEmpty()); // the package lists now hold the medium

    m_manager->installSoftware(kPackage, QStringLiteral("1.0"));
    QVERIFY(waitForQueueEmpty());
    QVERIFY2(LocalAptRepo::isInstalled(kPackage), qPrintable(m_pages->recordsOf(kPackage).isEmpty()
                                                                 ? QStringLiteral("no task record")
                                                                 : QString()));
    QCOMPARE(LocalAptRepo::installedVersion(kPackage), QStringLiteral("1.0"));

    // Unplugged: back to the network source, its list written, the
    // program's own catalogue again; a device change starts no check.
    writeMountTable({});
    QVERIFY(m_udisks->removeDevice(QStringLiteral("usbstick")));
    QTRY_COMPARE_WITH_TIMEOUT(box.count(), 1, 10000);
    QCOMPARE(sourceBox.currentEntry().type, qint32(RepoInfor::Network));
    QCOMPARE(statuses.last().first().value<qint8>(), qint8(0));
    QCOMPARE(readAll(m_helper->networkListPath()), kNetworkLine.toUtf8());
    QCOMPARE(readAll(m_helper->localListPath()), QByteArray());
    QCOMPARE(catalogueDbPath, m_work->filePath(QStringLiteral("softwarecenter2.db")));
    QCOMPARE(checks.size(), 0);
    netState = -1;
}

void TestMediaEndToEnd::mediumSignedByAStrangerInstallsNothing()
{
    // The medium's source line carries no [trusted=yes]: a stick signed by
    // a key the system does not trust cannot feed packages to apt.
    const QString stranger = QStringLiteral("swcmedia-stranger");
    SignedMedium medium; // its key is not in the test's APT configuration
    QVERIFY2(medium.create(QStringLiteral("Stranger"), {stranger + QStringLiteral("=1.0")}),
             qPrintable(medium.errorString()));
    netState = 0;
    writeMountTable({medium.path()});
    SourceRig rig(m_work->path(), m_work->filePath(QStringLiteral("mtab")), m_helper->localListPath(),
                  m_manager.get());
    rig.sourceBox.fillSourceCombo(RepoSourceBox::Device);
    QCOMPARE(rig.box.count(), 2);
    rig.box.setCurrentIndex(1);
    rig.sourceBox.changeSource(1, RepoSourceBox::UserOrNetwork);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.sourceBox.isMediumPending(), 30000);
    QCOMPARE(readAll(m_helper->localListPath()),
             QStringLiteral("deb file://%1 softcenter/").arg(medium.path()).toUtf8());
    QVERIFY(waitForQueueEmpty());
    m_manager->installSoftware(stranger, QStringLiteral("1.0"));
    QVERIFY(waitForQueueEmpty());
    QVERIFY(!LocalAptRepo::isInstalled(stranger));
    // Back to the network source before the medium goes.
    rig.box.setCurrentIndex(0);
    rig.sourceBox.changeSource(0, RepoSourceBox::Device);
    QCOMPARE(readAll(m_helper->localListPath()), QByteArray());
    netState = -1;
}

QTEST_MAIN(TestMediaEndToEnd)
#include "test_media_endtoend.moc"
