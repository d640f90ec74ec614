// The settings file and the settings dialog: reading the switches, the
// dialog's cross and "确定", and the atomic write.
#include "base/Globals.h"
#include "ui/ProgramResources.h"
#include "ui/UserSettings.h"
#include "ui/UserSettingsFile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// The baseline document that init writes before every test, with both switches set to yes, while
// init sets the globals to off, so a test can tell a value read from the file from one left over.
const QByteArray kYesYes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n"
                           "    <bCreateDesktop>yes</bCreateDesktop>\n    <bAutoUpdate>yes</bAutoUpdate>\n</config>\n";

// Writes both globals under configMutex, the lock that switches also reads them under.
void setSwitches(bool createDesktop, bool autoUpdate)
{
    QMutexLocker lock(&configMutex);
    bCreateDesktop = createDesktop;
    bAutoUpdate = autoUpdate;
}

// Returns both switches as one pair, taken under the lock, so a test compares them against
// qMakePair in a single QCOMPARE.
QPair<bool, bool> switches()
{
    QMutexLocker lock(&configMutex);
    return {bCreateDesktop, bAutoUpdate};
}

// Returns the marker "<missing>" rather than an empty array when the file cannot be opened, so a
// deleted file never compares equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True only if the program finishes within 30 seconds, exits normally and returns code 0; a
// program that cannot start fails waitForFinished and so gives false.
bool runQuietly(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

// Every slot works on the one file m_file inside a folder that lives for the whole run, and init
// resets that file and the globals before each slot.
class TestUserSettings final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readingTreatsAllButNoAsOn_data();
    void readingTreatsAllButNoAsOn();
    void missingFileIsReported();
    void switchesShowTheirState();
    void crossRestoresTheStateShownAtOpening();
    void okWritesAFileThatReadsBack();
    void rootWithoutTheElementsIsWrittenBackUnchanged();
    void readOnlyFolderKeepsTheOldFile();
    void fullDiskKeepsTheOldFile();

private:
    QString writeConfig(const QByteArray &content);
    UserSettings *openDialog();

    QTemporaryDir m_dir;
    QString m_file;
};

// m_file is set once here and never changes, so every helper and slot writes and reads the same
// path.
void TestUserSettings::initTestCase()
{
    registerProgramResources();
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath("config.xml");
}

// Globals off and file yes/yes: after a successful read of the baseline both switches must have
// changed, which makes a missed read visible.
void TestUserSettings::init()
{
    setSwitches(false, false);
    writeConfig(kYesYes);
}

// Truncates and rewrites m_file; a failed or short write ends the whole run with qFatal rather
// than letting a test run on a partial file. Returns the path so it can go straight into
// readSwitches.
QString TestUserSettings::writeConfig(const QByteArray &content)
{
    QFile file(m_file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write the settings file");
    return m_file;
}

// The dialog has no parent; tests hold it in a QPointer and wait for it to become null after a
// closing click, so the dialog is expected to delete itself.
UserSettings *TestUserSettings::openDialog()
{
    auto *dialog = new UserSettings(nullptr, m_file);
    dialog->show();
    return dialog;
}

// The rows trace the reading rule: only lowercase "no" turns a switch off, so "NO" in capitals and
// an empty element both read as on. With neither element, or with text that is not XML, both stay
// at the false/false that init set.
void TestUserSettings::readingTreatsAllButNoAsOn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("createDesktop");
    QTest::addColumn<bool>("autoUpdate");
    QTest::newRow("yes and no") << QByteArray("<c><bCreateDesktop>yes</bCreateDesktop><bAutoUpdate>no</bAutoUpdate></c>")
                                << true << false;
    QTest::newRow("capital YES is on") << QByteArray("<c><bCreateDesktop>YES</bCreateDesktop><bAutoUpdate>NO</bAutoUpdate></c>")
                                       << true << true;
    QTest::newRow("empty text is on") << QByteArray("<c><bCreateDesktop/><bAutoUpdate>no</bAutoUpdate></c>") << true
                                      << false;
    QTest::newRow("neither element") << QByteArray("<c><other>no</other></c>") << false << false;
    QTest::newRow("not XML") << QByteArray("yes yes") << false << false;
}

void TestUserSettings::readingTreatsAllButNoAsOn()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, createDesktop);
    QFETCH(bool, autoUpdate);
    // readSwitches is expected to return true in every row, including the one that is not XML;
    // only a missing file makes it return false.
    QVERIFY(UserSettingsFile::readSwitches(writeConfig(content)));
    QCOMPARE(switches(), qMakePair(createDesktop, autoUpdate));
}

void TestUserSettings::missingFileIsReported()
{
    QVERIFY(!UserSettingsFile::readSwitches(m_dir.filePath("absent.xml")));
    // The debug message is logged once when the dialog fails to open the file at construction and
    // once more on the closing click, and the click must not create the absent file.
    QTest::ignoreMessage(QtDebugMsg, "open config.xml failed");
    QPointer<UserSettings> dialog = new UserSettings(nullptr, m_dir.filePath("absent.xml"));
    QVERIFY(!dialog->isLoaded());
    dialog->show();
    QTest::ignoreMessage(QtDebugMsg, "open config.xml failed");
    dialog->findChild<QPushButton *>("closeButton")->click();
    QVERIFY(!QFile::exists(m_dir.filePath("absent.xml")));
    QTRY_VERIFY(dialog.isNull());
}

void TestUserSettings::switchesShowTheirState()
{
    setSwitches(true, false);
    QPointer<UserSettings> dialog = openDialog();
    QCOMPARE(dialog->findChild<QLabel *>("label_desktop")->text(), QStringLiteral("已开启"));
    QCOMPARE(dialog->findChild<QLabel *>("label_autoUpdate")->text(), QStringLiteral("已关闭"));
    QCOMPARE(dialog->findChild<QPushButton *>("desktopBtn")->styleSheet(), QString::fromLatin1(UserSettings::kOnStyle));
    QCOMPARE(dialog->findChild<QPushButton *>("autoUpdateBtn")->styleSheet(),
             QString::fromLatin1(UserSettings::kOffStyle));
    const Qt::WindowFlags flags = dialog->windowFlags();
    // WindowType_Mask keeps only the window type bits, so the comparison demands exactly a tool
    // window and not merely some type that shares bits with it.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::FramelessWindowHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);

    // A click changes the running program at once.
    dialog->findChild<QPushButton *>("autoUpdateBtn")->click();
    // From (true, false), one click on autoUpdateBtn gives (true, true) in the globals.
    QCOMPARE(switches(), qMakePair(true, true));
    QCOMPARE(dialog->findChild<QLabel *>("label_autoUpdate")->text(), QStringLiteral("已开启"));
    QCOMPARE(dialog->findChild<QPushButton *>("autoUpdateBtn")->styleSheet(),
             QString::fromLatin1(UserSettings::kOnStyle));
    // No button was clicked to close the dialog, so the test deletes it itself.
    delete dialog;
}

void TestUserSettings::crossRestoresTheStateShownAtOpening()
{
    setSwitches(true, true);
    const QByteArray before = readAll(m_file);
    QPointer<UserSettings> dialog = openDialog();
    // The clicks trace desktop true to false and auto update true, false, true, false, ending at
    // (false, false) before the cross is pressed.
    dialog->findChild<QPushButton *>("desktopBtn")->click();
    dialog->findChild<QPushButton *>("autoUpdateBtn")->click();
    dialog->findChild<QPushButton *>("autoUpdateBtn")->click();
    dialog->findChild<QPushButton *>("autoUpdateBtn")->click();
    QCOMPARE(switches(), qMakePair(false, false));
    dialog->findChild<QPushButton *>("close")->click();
    // The cross brings back the values shown at opening, not those in the file, and leaves the
    // file byte for byte as it was.
    QCOMPARE(switches(), qMakePair(true, true));
    QCOMPARE(readAll(m_file), before);
    QTRY_VERIFY(dialog.isNull());
}

void TestUserSettings::okWritesAFileThatReadsBack()
{
    // The long bAutoUpdate text is not "no", so it reads as on, and the unknown keep element has
    // to survive the write.
    writeConfig("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n    <bCreateDesktop>yes</bCreateDesktop>\n"
                "    <bAutoUpdate>yes, and a long comment that must go</bAutoUpdate>\n    <keep>this</keep>\n</config>\n");
    QVERIFY(UserSettingsFile::readSwitches(m_file));
    QCOMPARE(switches(), qMakePair(true, true));
    QPointer<UserSettings> dialog = openDialog();
    dialog->findChild<QPushButton *>("autoUpdateBtn")->click();
    dialog->findChild<QPushButton *>("closeButton")->click();

    const QByteArray written = readAll(m_file);
    QDomDocument document;
    QString error;
    QVERIFY2(document.setContent(written, &error), qPrintable(error));
    QCOMPARE(document.documentElement().firstChildElement("bAutoUpdate").text(), QStringLiteral("no"));
    QCOMPARE(document.documentElement().firstChildElement("bCreateDesktop").text(), QStringLiteral("yes"));
    QCOMPARE(document.documentElement().firstChildElement("keep").text(), QStringLiteral("this"));
    QVERIFY(!written.contains("comment"));
    // Checks that the element keeps its four-space indent and line break, so only its text was
    // replaced.
    QVERIFY(written.contains("\n    <bAutoUpdate>no</bAutoUpdate>\n"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"config.xml"});

    // The next start reads it back.
    setSwitches(true, true);
    // The globals are reset to (true, true) first, so the (true, false) that follows can only have
    // come from the file.
    QVERIFY(UserSettingsFile::readSwitches(m_file));
    QCOMPARE(switches(), qMakePair(true, false));
    QTRY_VERIFY(dialog.isNull());
}

void TestUserSettings::rootWithoutTheElementsIsWrittenBackUnchanged()
{
    // In the form the file is saved in (a fresh delivery's double quotes in
    // the declaration come back as single ones).
    const QByteArray content = "<?xml version='1.0' encoding='UTF-8'?>\n<settings>\n    <other>yes</other>\n</settings>\n";
    writeConfig(content);
    setSwitches(true, true);
    QVERIFY(UserSettingsFile::readSwitches(m_file));
    QCOMPARE(switches(), qMakePair(true, true)); // nothing to read: the switches keep their values
    setSwitches(false, false);
    QPointer<UserSettings> dialog = openDialog();
    dialog->findChild<QPushButton *>("desktopBtn")->click();
    dialog->findChild<QPushButton *>("closeButton")->click();
    // Byte-for-byte equality shows that a root without the two elements gets neither element
    // added, even after a switch was changed.
    QCOMPARE(readAll(m_file), content);
}

void TestUserSettings::readOnlyFolderKeepsTheOldFile()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("config.xml");
    QVERIFY(QFile::copy(m_file, file));
    // root writes into a folder whatever its mode says; an immutable folder stops it too.
    const bool root = ::geteuid() == 0;
    if (root) {
        if (!runQuietly("chattr", {"+i", folder.path()}))
            QSKIP("this file system cannot make a folder immutable");
    } else {
        // Without write permission no file can be created, renamed or removed in the folder, which
        // blocks any replace-by-rename.
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    const QByteArray before = readAll(file);
    UserSettings *dialog = new UserSettings(nullptr, file);
    dialog->show();
    dialog->findChild<QPushButton *>("desktopBtn")->click();
    QTest::ignoreMessage(QtDebugMsg, "open config.xml failed");
    dialog->findChild<QPushButton *>("closeButton")->click();
    // The results are taken before the folder is made writable again, and the folder is restored
    // before any QCOMPARE can return early, so the temporary folder can still be removed at the
    // end of the scope.
    const QByteArray after = readAll(file);
    const QStringList entries = QDir(folder.path()).entryList(QDir::Files);
    if (root)
        QVERIFY(runQuietly("chattr", {"-i", folder.path()}));
    else
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(after, before);
    // Only config.xml: the failed save leaves no temporary file beside it.
    QCOMPARE(entries, QStringList{"config.xml"});
    // The switch stays changed for the running program.
    QCOMPARE(switches().first, true);
}

void TestUserSettings::fullDiskKeepsTheOldFile()
{
    if (::geteuid() != 0)
        QSKIP("mounts a small file system: root only");
    QTemporaryDir folder;
    // Mounts a 16 KiB tmpfs over the temporary folder so the disk can be filled in a moment.
    if (::mount("tmpfs", QFile::encodeName(folder.path()).constData(), "tmpfs", 0, "size=16k") != 0)
        QSKIP("cannot mount a small file system here");
    const QString file = folder.filePath("config.xml");
    QVERIFY(QFile::copy(m_file, file));
    const QByteArray before = readAll(file);
    {
        // Fill the rest of the file system.
        QFile filler(folder.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'x');
        // Each 1 KiB block is flushed at once, so the full disk shows up as a failed write or
        // flush rather than staying in QFile's buffer; the loop stops at the first failure.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // A document far larger than what is left.
    QByteArray big = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n    <bCreateDesktop>yes</bCreateDesktop>\n";
    // 200 pad elements of 200 bytes of text each come to 40,000 bytes before their tags, more than
    // twice the whole 16 KiB mount.
    for (int i = 0; i < 200; ++i)
        big += "    <pad>" + QByteArray(200, 'p') + "</pad>\n";
    big += "</config>\n";
    QDomDocument document;
    QVERIFY(document.setContent(big));
    const bool written = UserSettingsFile::writeDocument(document, file);
    const QByteArray after = readAll(file);
    // Taken before umount, because after unmounting the path shows the empty folder underneath;
    // the unmount also comes before any QVERIFY can return early.
    const QStringList entries = QDir(folder.path()).entryList(QDir::Files);
    ::umount(QFile::encodeName(folder.path()).constData());
    QVERIFY(!written);
    QCOMPARE(after, before);
    // Both names: the old file and the filler, and no leftover temporary file.
    QCOMPARE(entries, (QStringList{"config.xml", "filler"}));
}

QTEST_MAIN(TestUserSettings)
#include "test_user_settings.moc"
