// Media whose labels hold characters a source line cannot carry as they are,
// with real parts: a signed repository on a real tmpfs mounted at
// /media/.../<label>, announced by the UDisks2 stand-in as the desktop's
// disk service does, chosen in the source box, written by the real helper
// service, and read by real apt. A "#" or a blank in the label is carried
// percent-encoded, so APT reads the medium's own folder; a line break is
// refused with the reason, and the helper is never asked. Whatever happens,
// the lists the helper writes still parse. Root only; runs apt-get update on
// the test's own APT configuration (run under flock /tmp/swc-dpkg.lock).
#include "MountedMedium.h"
#include "PrivateSystemBus.h"
#include "RootHelperService.h"
#include "StoreFixture.h"
#include "TempProgramDir.h"
#include "UDisks2Stub.h"

#include "base/Globals.h"
#include "repo/AptSourceDeviceManage.h"
#include "repo/RepoSourceList.h"
#include "repo/RepoSwitch.h"
#include "ui/RepoSourceBox.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kNetworkLine = QStringLiteral("deb http://repo.example.org:83/softcenter_new utopic Main\n");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestMediaLabels final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void labelsOfMedia_data();
    void labelsOfMedia();

private:
    // apt with the test's configuration: the helper's list folder as its
    // source parts, the media's keys as its only trusted ones.
    Run apt(const QString &program, const QStringList &arguments) const;
    bool writeAptConfig();
    // A signed repository with the one package, staged in a folder.
    bool makeRepository(const QString &folder, const QString &package);

    PrivateSystemBus m_bus;
    std::unique_ptr<RootHelperService> m_helper;
    std::unique_ptr<UDisks2Stub> m_udisks2;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TempProgramDir> m_dir;
    QTemporaryDir m_work;
};

void TestMediaLabels::initTestCase()
{
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/media")).isWritable())
        QSKIP("mounts file systems under /media and runs the helper service: needs root");
    QVERIFY(m_work.isValid());
    QVERIFY(m_bus.start());
    m_helper = std::make_unique<RootHelperService>();
    QVERIFY2(m_helper->start(), qPrintable(m_helper->errorString()));
    // The helper's own removeAptlist.sh only notes that it ran.
    QVERIFY(m_helper->writeScript(QStringLiteral("removeAptlist.sh"), "#!/bin/sh\nexit 0\n"));
    m_udisks2 = std::make_unique<UDisks2Stub>();
    QVERIFY(m_udisks2->start());
    m_store = std::make_unique<StoreFixture>();
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    setProgramDir(m_dir->path());
    QVERIFY(writeAptConfig());
}

void TestMediaLabels::cleanupTestCase()
{
    setProgramDir(QString());
    netState = -1;
}

bool TestMediaLabels::writeAptConfig()
{
    const QString root = m_work.path();
    for (const char *dir : {"lists/partial", "cache/archives/partial", "trusted.gpg.d"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(dir));
    QFile(root + QStringLiteral("/sources.list")).open(QIODevice::WriteOnly);
    const QString config = QStringLiteral("Dir::Etc::SourceList \"%1/sources.list\";\n"
                                          "Dir::Etc::SourceParts \"%2\";\n"
                                          "Dir::Etc::Trusted \"%1/none.gpg\";\n"
                                          "Dir::Etc::TrustedParts \"%1/trusted.gpg.d\";\n"
                                          "Dir::State::Lists \"%1/lists\";\n"
                                          "Dir::Cache \"%1/cache\";\n"
                                          "Dir::Cache::pkgcache \"\";\n"
                                          "Dir::Cache::srcpkgcache \"\";\n"
                                          "Acquire::Retries \"0\";\n")
                               .arg(root, QFileInfo(m_helper->localListPath()).absolutePath());
    QFile file(m_work.filePath(QStringLiteral("apt.conf")));
    return file.open(QIODevice::WriteOnly) && file.write(config.toUtf8()) > 0;
}

Run TestMediaLabels::apt(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APT_CONFIG"), m_work.filePath(QStringLiteral("apt.conf")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run run;
    // A line APT cannot hand to its download method makes it wait for ever.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "timed out";
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool TestMediaLabels::makeRepository(const QString &folder, const QString &package)
{
    const QString key = m_work.filePath(QStringLiteral("trusted.gpg.d/%1.gpg").arg(package));
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral(SWC_TEST_SUPPORT_DIR "/make_signed_medium.sh"), folder,
                              m_work.filePath(QStringLiteral("gnupg-") + package), key,
                              QStringLiteral("Labelled"), package + QStringLiteral("=1.0")})
        == 0;
}

void TestMediaLabels::labelsOfMedia_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("refusal"); // empty: the medium becomes the source
    QTest::newRow("hash") << QStringLiteral("REPO#1") << QString();
    QTest::newRow("blanks") << QStringLiteral("MY REPO 2") << QString();
    QTest::newRow("percent and more") << QStringLiteral("P%41 [x]\"y\"") << QString();
    QTest::newRow("line break") << QStringLiteral("NL\ndeb http://evil.example/ ./ x")
                                << QStringLiteral("此介质的卷标含有软件源无法使用的字符：换行符");
    QTest::newRow("tab") << QStringLiteral("TAB\tX") << QStringLiteral("此介质的卷标含有软件源无法使用的字符：制表符");
}

void TestMediaLabels::labelsOfMedia()
{
    QFETCH(QString, label);
    QFETCH(QString, refusal);
    static int serial = 0;
    const QString package = QStringLiteral("swclabel-%1").arg(++serial);
    const QString name = QStringLiteral("labelled_%1_%2").arg(::getpid()).arg(serial);

    QTemporaryDir parent(QStringLiteral("/media/swctest-labels-XXXXXX"));
    QVERIFY(parent.isValid());
    QVERIFY(QFile::setPermissions(parent.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                     | QFile::ExeOther));
    const QString mountPoint = parent.path() + QLatin1Char('/') + label;
    QTemporaryDir staged;
    QVERIFY(makeRepository(staged.path(), package));
    MountedMedium medium(mountPoint, QByteArray());
    QVERIFY(medium.isValid());
    QDirIterator files(staged.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QVERIFY(medium.addFile(QDir(staged.path()).relativeFilePath(file), readAll(file)));
    }
    QVERIFY(medium.mount());
    QFile::remove(m_helper->localListPath());
    QFile::remove(m_helper->networkListPath());

    // The desktop's disk service reports the mount point as it is.
    QFile(m_work.filePath(QStringLiteral("mtab"))).open(QIODevice::WriteOnly);
    AptSourceDeviceManage::Places places;
    places.mountTable = m_work.filePath(QStringLiteral("mtab"));
    places.fixedDirectory = m_work.filePath(QStringLiteral("usr"));
    AptSourceDeviceManage watcher(places);
    QVERIFY(m_udisks2->addFilesystem(name, {mountPoint}));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.mountedRepositories().contains(mountPoint), 10000);

    netState = 0;
    QComboBox box;
    RepoSwitch repoSwitch(m_dir->path(), QStringLiteral("repo.example.org"));
    RepoSourceBox sourceBox(&box, &watcher, &repoSwitch);
    sourceBox.setProgramDir(m_dir->path());
    sourceBox.setLocalListPath(m_helper->localListPath());
    sourceBox.setNetworkSourceLine(kNetworkLine);
    QSignalSpy refused(&sourceBox, &RepoSourceBox::mediumRefused);
    sourceBox.fillSourceCombo(RepoSourceBox::Device);
    int index = -1;
    for (int i = 0; i < box.count(); ++i) {
        if (box.itemData(i).value<RepoInfor>().path == mountPoint)
            index = i;
    }
    QVERIFY2(index > 0, "the medium is offered");
    QVERIFY(m_helper->polkit().clearChecks());

    box.setCurrentIndex(index);
    sourceBox.changeSource(index, RepoSourceBox::UserOrNetwork);
    QTRY_VERIFY_WITH_TIMEOUT(!sourceBox.isMediumPending(), 30000);
    const QByteArray written = readAll(m_helper->localListPath());

    if (refusal.isEmpty()) {
        // The line names the medium's folder as APT reads it: one line, no
        // "#" or blank inside its URI.
        QCOMPARE(written, RepoSourceList::localSourceLine(mountPoint).toUtf8());
        QCOMPARE(written.count(' '), 2);
        QVERIFY(!written.contains('#') && !written.contains('\n'));
        QCOMPARE(RepoSourceList::mountPathOfLine(QString::fromUtf8(written)), mountPoint);
        QCOMPARE(sourceBox.currentEntry().path, mountPoint);
        QVERIFY(sourceBox.currentEntry().active);
        const Run update = apt(QStringLiteral("apt-get"), {QStringLiteral("update")});
        QVERIFY2(update.code == 0 && !update.err.contains("E:"), update.err.constData());
        // Only this medium has the package: APT read the medium's folder.
        const Run policy = apt(QStringLiteral("apt-cache"), {QStringLiteral("policy"), package});
        QVERIFY2(policy.code == 0 && policy.err.isEmpty(), policy.err.constData());
        QVERIFY2(policy.out.contains("Candidate: 1.0"), policy.out.constData());
    } else {
        // Refused with the reason, before any helper call: nothing written,
        // the network stays the source.
        QCOMPARE(box.itemData(index).value<RepoInfor>().refusal, refusal);
        QVERIFY(box.itemText(index).contains(refusal));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().first().toString(), refusal);
        QVERIFY(written.isEmpty());
        QCOMPARE(sourceBox.currentEntry().type, qint32(RepoInfor::Network));
        bool asked = false;
        QVERIFY(m_helper->polkit().checks(&asked).isEmpty() && asked);
    }
    // Whatever happened, every list APT reads parses.
    const Run policy = apt(QStringLiteral("apt-cache"), {QStringLiteral("policy")});
    QVERIFY2(policy.code == 0 && !policy.err.contains("E:"), policy.err.constData());

    QVERIFY(m_udisks2->removeFilesystem(name));
    QVERIFY(medium.unmount());
    QFile::remove(m_helper->localListPath());
}

QTEST_MAIN(TestMediaLabels)
#include "test_media_labels.moc"
