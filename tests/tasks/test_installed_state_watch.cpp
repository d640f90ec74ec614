// The installed-state watch without a window: the record after the
// machine's package cache, and the rows of packages installed or removed
// outside the program.
#include "StoreFixture.h"
#include "base/Globals.h"
#include "store/LocalSoftwareManager.h"
#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "tasks/InstalledStateWatch.h"

#include <QSignalSpy>
#include <QtTest>

#include <apt-pkg/configuration.h>

namespace {

QStringList unreadableWarnings;

void countUnreadableWarnings(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("cannot read the installed packages: the records stay")))
        unreadableWarnings << message;
}

// Sets APT configuration values for as long as it lives.
class AptConfigRedirect
{
public:
    explicit AptConfigRedirect(const QList<QPair<QString, QString>> &values)
    {
        for (const auto &value : values) {
            save(value.first.toStdString());
            _config->Set(value.first.toStdString(), value.second.toStdString());
        }
    }
    // Only brings the values back: for those a configuration file that
    // APT's initialisation read has changed.
    explicit AptConfigRedirect(const QStringList &keys)
    {
        for (const QString &key : keys)
            save(key.toStdString());
    }
    ~AptConfigRedirect()
    {
        for (const Saved &saved : m_saved) {
            if (saved.existed)
                _config->Set(saved.key, saved.value);
            else
                _config->Clear(saved.key);
        }
    }

private:
    struct Saved
    {
        std::string key;
        bool existed;
        std::string value;
    };
    void save(const std::string &key) { m_saved.append({key, _config->Exists(key), _config->Find(key)}); }

    QList<Saved> m_saved;
};

// An APT configuration whose dpkg status file is empty and whose lists
// and sources are empty folders: the cache opens and lists nothing
// installed. Built in memory, never over the machine's cache files.
QString writeEmptyMachineConfig(const QTemporaryDir &dir)
{
    QDir(dir.path()).mkpath(QStringLiteral("lists/partial"));
    QDir(dir.path()).mkpath(QStringLiteral("sources.list.d"));
    QFile(dir.filePath(QStringLiteral("status"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("empty.list"))).open(QIODevice::WriteOnly);
    const QString config = dir.filePath(QStringLiteral("empty-machine.conf"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("Dir::State::status \"%1/status\";\n"
                              "Dir::State::Lists \"%1/lists/\";\n"
                              "Dir::Etc::SourceList \"%1/empty.list\";\n"
                              "Dir::Etc::SourceParts \"%1/sources.list.d/\";\n"
                              "Dir::Cache::pkgcache \"\";\n"
                              "Dir::Cache::srcpkgcache \"\";\n")
                   .arg(dir.path())
                   .toUtf8());
    return config;
}

const QStringList emptyMachineKeys{QStringLiteral("Dir::State::status"), QStringLiteral("Dir::State::Lists"),
                                   QStringLiteral("Dir::Etc::SourceList"), QStringLiteral("Dir::Etc::SourceParts"),
                                   QStringLiteral("Dir::Cache::pkgcache"), QStringLiteral("Dir::Cache::srcpkgcache")};

} // namespace

class InstalledStateWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void terminalInstallRecordsOnlyKnownNewPackages();
    void terminalRemovalForgetsOnlyRecordedPackages();
    void checkReconcilesWithTheMachineAndAnnounces();
    void unreadablePackageStateKeepsEveryRow_data();
    void unreadablePackageStateKeepsEveryRow();
    void readableStateRemovesOnlyGoneRowsAndKeepsQueuedInstalls();

private:
    std::unique_ptr<StoreFixture> m_store;
};

void InstalledStateWatchTest::init()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
}

void InstalledStateWatchTest::cleanup()
{
    m_store.reset();
}

void InstalledStateWatchTest::terminalInstallRecordsOnlyKnownNewPackages()
{
    QVERIFY(m_store->addCatalogueEntry(QStringLiteral("swc-known"), {{QStringLiteral("id"), 31}}));
    QVERIFY(InstalledStateWatch::recordTerminalInstall(QStringLiteral("swc-known")));
    const SoftwareModel row = SoftwareDao().findByPackageName(QStringLiteral("swc-known"));
    QCOMPARE(row.status, qint16(SoftwareStatus::Installed));
    QCOMPARE(row.softwareId, qint64(31));
    QCOMPARE(row.record, qint16(1));
    // Recorded already: the row stays as it is.
    QVERIFY(!InstalledStateWatch::recordTerminalInstall(QStringLiteral("swc-known")));
    // The catalogue does not know it: not a package the program manages.
    QVERIFY(!InstalledStateWatch::recordTerminalInstall(QStringLiteral("swc-unknown")));
    QVERIFY(SoftwareDao().findByPackageName(QStringLiteral("swc-unknown")).packageName.isEmpty());
}

void InstalledStateWatchTest::terminalRemovalForgetsOnlyRecordedPackages()
{
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("swc-gone"), SoftwareStatus::Installed)));
    QVERIFY(InstalledStateWatch::forgetTerminalRemoval(QStringLiteral("swc-gone")));
    QVERIFY(SoftwareDao().findByPackageName(QStringLiteral("swc-gone")).packageName.isEmpty());
    QVERIFY(!InstalledStateWatch::forgetTerminalRemoval(QStringLiteral("swc-gone")));
}

// Real dpkg data of this machine: dpkg itself is installed, the made-up
// package is not.
void InstalledStateWatchTest::checkReconcilesWithTheMachineAndAnnounces()
{
    QVERIFY(SoftwareDao().insert(StoreFixture::installedRow(QStringLiteral("swc-not-on-this-machine"), 3)));
    InstalledStateWatch watch([] { return false; });
    QSignalSpy checked(&watch, &InstalledStateWatch::checked);
    watch.check();
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().at(0).toInt(), SoftwareDao().countUpgradable());
    QCOMPARE(checked.first().at(1).toBool(), false);
    SoftwareDao dao;
    QVERIFY(dao.findByPackageName(QStringLiteral("swc-not-on-this-machine")).packageName.isEmpty());
    const SoftwareModel dpkg = dao.findByPackageName(QStringLiteral("dpkg"));
    QCOMPARE(dpkg.packageName, QStringLiteral("dpkg"));
    QCOMPARE(dpkg.record, qint16(0));   // not in the test's catalogue
    QVERIFY(SoftwareDao::isListedInstalled(dpkg.status));
}

void InstalledStateWatchTest::unreadablePackageStateKeepsEveryRow_data()
{
    QTest::addColumn<QString>("fault");
    // A source line APT cannot parse: the cache cannot be built.
    QTest::newRow("broken source") << QStringLiteral("source");
    // APT's configuration could not be initialised: nothing is read.
    QTest::newRow("APT not ready") << QStringLiteral("apt");
    // The cache opens, yet lists nothing installed: an empty dpkg status
    // file (APT_CONFIG names it). dpkg itself is always installed, so this
    // is no machine's state.
    QTest::newRow("nothing installed") << QStringLiteral("empty");
}

// The periodic check used to delete every row when the machine's list came
// back empty: ignore marks, last-used times and queued tasks were lost.
void InstalledStateWatchTest::unreadablePackageStateKeepsEveryRow()
{
    QFETCH(QString, fault);
    LocalSoftwareManager initialiseApt;
    QVERIFY(aptReady);
    SoftwareDao dao;
    SoftwareModel ignored = StoreFixture::installedRow(QStringLiteral("swc-ignored"), SoftwareStatus::Upgradable,
                                                       5, 1, 1);
    ignored.nv = QStringLiteral("2.0");
    ignored.lastUsedTime = 4242;
    QVERIFY(dao.insert(ignored));
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("swc-queued"), SoftwareStatus::Installing)));
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("dpkg"), SoftwareStatus::Installed)));
    const QList<SoftwareModel> before = dao.listAll();

    QTemporaryDir dir;
    const QString sourceList = dir.filePath(QStringLiteral("sources.list"));
    QFile broken(sourceList);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("deb [arch=amd64 http://127.0.0.1/ broken\n");
    broken.close();
    QList<QPair<QString, QString>> values;
    if (fault == QLatin1String("source"))
        values = {{QStringLiteral("Dir::Etc::sourcelist"), sourceList},
                  {QStringLiteral("Dir::Etc::sourceparts"), dir.path()}};

    unreadableWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(countUnreadableWarnings);
    const QByteArray savedAptConfig = qgetenv("APT_CONFIG");
    if (fault == QLatin1String("apt")) {
        // A configuration APT cannot parse: its initialisation fails, and is
        // tried again by every later reader.
        qputenv("APT_CONFIG", sourceList.toLocal8Bit());
        aptReady = false;
    }
    {
        AptConfigRedirect redirect(values);
        // What the empty machine's configuration file changes comes back.
        AptConfigRedirect kept(emptyMachineKeys);
        QVariantList machine;
        if (fault == QLatin1String("empty")) {
            qputenv("APT_CONFIG", writeEmptyMachineConfig(dir).toLocal8Bit());
            aptReady = false;
            LocalSoftwareManager initialiseFromTheFile;
            QVERIFY(aptReady);
            // The read itself succeeds: only the empty answer tells.
            QVERIFY(LocalSoftwareManager().readByState(6, &machine));
            QVERIFY(machine.isEmpty());
        } else {
            QVERIFY(!LocalSoftwareManager().readByState(6, &machine));
        }
        InstalledStateWatch::reconcile();
        InstalledStateWatch::reconcile();
    }
    if (fault == QLatin1String("apt") || fault == QLatin1String("empty")) {
        QCOMPARE(aptReady, fault == QLatin1String("empty"));
        if (savedAptConfig.isNull())
            qunsetenv("APT_CONFIG");
        else
            qputenv("APT_CONFIG", savedAptConfig);
        // APT's system keeps the status file it was set up with.
        aptReady = false;
        LocalSoftwareManager initialiseAgain;
        QVERIFY(aptReady);
    }
    qInstallMessageHandler(previous);

    const QList<SoftwareModel> after = dao.listAll();
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].packageName, before[i].packageName);
        QCOMPARE(after[i].status, before[i].status);
        QCOMPARE(after[i].ignored, before[i].ignored);
        QCOMPARE(after[i].nv, before[i].nv);
        QCOMPARE(after[i].lastUsedTime, before[i].lastUsedTime);
    }
    // Logged once for the two checks, not at every check.
    QCOMPARE(unreadableWarnings.size(), 1);

    // The next readable check goes on as usual: it logs again after a new
    // failure only.
    InstalledStateWatch::reconcile();
    QVERIFY(dao.findByPackageName(QStringLiteral("swc-ignored")).packageName.isEmpty());
}

void InstalledStateWatchTest::readableStateRemovesOnlyGoneRowsAndKeepsQueuedInstalls()
{
    SoftwareDao dao;
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("swc-removed-meanwhile"), SoftwareStatus::Installed)));
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("swc-removal-done"), SoftwareStatus::Removing)));
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("swc-upgrade-gone"), SoftwareStatus::Upgrading)));
    QVERIFY(dao.insert(StoreFixture::installedRow(QStringLiteral("swc-queued"), SoftwareStatus::Installing)));
    InstalledStateWatch::reconcile();
    for (const char *gone : {"swc-removed-meanwhile", "swc-removal-done", "swc-upgrade-gone"})
        QVERIFY2(dao.findByPackageName(QLatin1String(gone)).packageName.isEmpty(), gone);
    // The install is still to come: its task settles the row.
    QCOMPARE(dao.findByPackageName(QStringLiteral("swc-queued")).status, qint16(SoftwareStatus::Installing));
    QVERIFY(SoftwareDao::isListedInstalled(dao.findByPackageName(QStringLiteral("dpkg")).status));
}

QTEST_GUILESS_MAIN(InstalledStateWatchTest)
#include "test_installed_state_watch.moc"
