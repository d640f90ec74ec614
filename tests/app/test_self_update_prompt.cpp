// The self-update prompt end to end: a local repository carries the
// program's own package "talsoftcenter" at 1.0 and 1.1, 1.0 is installed,
// and the window's periodic check finds the newer version and opens the
// about dialog with the offer; its update button, with no updater program
// installed, upgrades the package through the program's task engine. Root
// only; run under the shared dpkg lock.
#include "LocalAptRepo.h"
#include "TempProgramDir.h"
#include "StoreFixture.h"
#include "WindowWorld.h"

#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "tasks/APTTaskManager.h"
#include "tasks/PkgUpdateManage.h"
#include "ui/MainWindow.h"
#include "tasks/PeriodicCheck.h"
#include "ui/aboutDialog.h"

#include <QApplication>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kOwn = QString::fromLatin1(PkgUpdateManage::kOwnPackage);
const int kWaitMs = 60000;

void setAutoUpdate(bool on)
{
    QMutexLocker lock(&configMutex);
    bAutoUpdate = on;
}

QList<aboutDialog *> aboutDialogs(QWidget *window)
{
    return window->findChildren<aboutDialog *>();
}

} // namespace

class TestSelfUpdatePrompt final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void newerVersionOpensTheOfferOnce();
    void switchedOffMeansNoOffer();
    void updateButtonUpgradesThroughTheTaskEngine();

private:
    void runCheck();

    LocalAptRepo m_repo;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    MainWindow *m_window = nullptr;
};

void TestSelfUpdatePrompt::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("installs a package: root only");
    QVERIFY(m_repo.addPackage({kOwn, QStringLiteral("1.0")}));
    QVERIFY(m_repo.addPackage({kOwn, QStringLiteral("1.1")}));
    QVERIFY2(m_repo.publish(LocalAptRepo::Transport::File), qPrintable(m_repo.errorString()));
    QVERIFY(m_repo.update());
    QString output;
    QVERIFY2(m_repo.runAptGet({"-y", "install", kOwn + "=1.0"}, &output), qPrintable(output));
    // The package cache of this process sees the repository's lists only.
    qputenv("APT_CONFIG", QFile::encodeName(m_repo.aptConfigPath()));
    qputenv("SWC_WORKER_LOCK_TIMEOUT", "150");

    m_store = std::make_unique<StoreFixture>();
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    setProgramDir(m_dir->path());
    setAutoUpdate(true);
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    m_window->setEmitOnKeyword(false);
    m_window->show();
    QVERIFY(m_world->waitForFirstCheck(kWaitMs));
}

void TestSelfUpdatePrompt::cleanupTestCase()
{
    m_world.reset();
    m_window = nullptr;
    m_dir.reset();
    m_store.reset();
    setProgramDir(QString());
}

void TestSelfUpdatePrompt::runCheck()
{
    // The window announces each result it has applied, after its prompt.
    QSignalSpy applied(m_world->duties().checkResult, &PeriodicCheckResult::checkAutoUpdate);
    m_window->periodicCheck()->runNow();
    QVERIFY(applied.wait(kWaitMs));
}

void TestSelfUpdatePrompt::newerVersionOpensTheOfferOnce()
{
    // The first check ran at start.
    QVERIFY(QTest::qWaitFor([&] { return aboutDialogs(m_window).size() == 1; }, kWaitMs));
    aboutDialog *about = aboutDialogs(m_window).first();
    QVERIFY(about->isVisible());
    QVERIFY(about->isModal());
    auto *update = about->findChild<QPushButton *>("update");
    QVERIFY(update->isVisible());
    QCOMPARE(update->text(), QStringLiteral("[更新至新版本1.1]"));
    QVERIFY(about->findChild<QLabel *>("show")->isVisible());

    // While it is open, the next check does not open a second one.
    runCheck();
    QCOMPARE(aboutDialogs(m_window).size(), 1);

    // Closed, the next check offers again.
    about->findChild<QPushButton *>("close")->click();
    QVERIFY(QTest::qWaitFor([&] { return aboutDialogs(m_window).isEmpty(); }, kWaitMs));
    runCheck();
    QCOMPARE(aboutDialogs(m_window).size(), 1);
    delete aboutDialogs(m_window).first();
}

void TestSelfUpdatePrompt::switchedOffMeansNoOffer()
{
    setAutoUpdate(false);
    runCheck();
    QVERIFY(aboutDialogs(m_window).isEmpty());
    setAutoUpdate(true);
}

void TestSelfUpdatePrompt::updateButtonUpgradesThroughTheTaskEngine()
{
    QVERIFY2(!aboutDialog::updaterInstalled(), "an updater program is installed on this machine");
    runCheck();
    QCOMPARE(aboutDialogs(m_window).size(), 1);
    aboutDialog *about = aboutDialogs(m_window).first();
    APTTaskManager *engine = m_world->services().pageObject->taskManager();
    QSignalSpy tasks(engine, &APTTaskManager::taskChanged);
    about->findChild<QPushButton *>("update")->click();
    // Queued as an upgrade of the program's own package, with the version
    // offered, and carried out by the worker.
    QVERIFY(!tasks.isEmpty());
    const ISoftwareModel first = tasks.first().first().value<ISoftwareModel>();
    QCOMPARE(first.software, kOwn);
    QCOMPARE(first.cversion, QStringLiteral("1.1"));
    QVERIFY(QTest::qWaitFor([&] { return LocalAptRepo::installedVersion(kOwn) == QLatin1String("1.1"); }, 300000));
    QVERIFY(QTest::qWaitFor([&] { return !engine->isBusy(); }, kWaitMs));
    delete about;
}

QTEST_MAIN(TestSelfUpdatePrompt)
#include "test_self_update_prompt.moc"
