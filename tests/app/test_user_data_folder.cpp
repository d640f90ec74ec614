// The per-user data folder of an installed program: where it is chosen,
// how it is filled from the installed copies and kept on later starts, how
// a damaged database is set aside, and what the user sees when the folder
// cannot be written. Real SQLite files, real start-up, private system bus.
#include "PrivateSystemBus.h"
#include "TempProgramDir.h"

#include "base/Globals.h"
#include "app/Startup.h"
#include "app/UserDataFolder.h"
#include "ui/DataFileAccessManager.h"
#include "ui/UserSettingsFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the parent folders first, so a path several levels deep works on an empty tree. The
// result of mkpath is not checked: a folder that could not be made shows up as open failing. True
// only when every byte of the content was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A missing or unreadable file gives an empty array, so it compares equal to an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the statements in order on one named connection. Once a step fails, the && stops the rest
// from running, and the result is false if the open or any statement failed.
bool runSql(const QString &file, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString &statement : statements)
            ok = ok && query.exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    return ok;
}

// Returns the first column of the first row as a string. It is empty when the file does not open,
// the query fails or no row comes back.
QString firstValue(const QString &file, const QString &select)
{
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(select, db);
            if (query.next())
                value = query.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return value;
}

// A catalogue as swcenter-catalogue writes it: entries and a data version.
bool writeCatalogue(const QString &dir, qint64 version, const QString &package)
{
    // Both files are removed first, so the create table statements run on fresh files and do not
    // fail on tables left from an earlier catalogue.
    QFile::remove(dir + QStringLiteral("/softwarecenter2.db"));
    QFile::remove(dir + QStringLiteral("/softwarecenter3.db"));
    // The version goes into softwarecenter2.db and the package name into both files, so each test
    // can tell which catalogue a copy came from. The second file is not written if the first
    // fails.
    return runSql(dir + QStringLiteral("/softwarecenter2.db"),
                  {QStringLiteral("create table isoftware (software varchar(100) primary key, id bigint)"),
                   QStringLiteral("create table version (v bigint)"),
                   QStringLiteral("insert into version values (%1)").arg(version),
                   QStringLiteral("insert into isoftware values ('%1', 1)").arg(package)})
        && runSql(dir + QStringLiteral("/softwarecenter3.db"),
                  {QStringLiteral("create table orb_software_category (id bigint primary key, title varchar(100))"),
                   QStringLiteral("insert into orb_software_category values (1, '%1')").arg(package)});
}

// Gives Startup an argc/argv pair like main's. The storage they point at lives as long as the
// Startup object.
class StartupRun
{
public:
    StartupRun()
    {
        // The argument list ends with a null pointer, as in main. Its one entry points into
        // m_name, which is declared before m_startup and so outlives it.
        m_argv = {m_name.data(), nullptr};
        m_startup = std::make_unique<Startup>(m_argc, m_argv.data());
    }
    Startup &startup() { return *m_startup; }

private:
    QByteArray m_name = QByteArrayLiteral("swcenter");
    QVector<char *> m_argv;
    int m_argc = 1;
    std::unique_ptr<Startup> m_startup;
};

} // namespace

// init gives each test fresh program, system-catalogue and home folders, and cleanup removes them.
// The private system bus is started once for the whole run.
class TestUserDataFolder final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void programDirectoryRule_data();
    void programDirectoryRule();
    void firstStartFillsTheFolderFromTheInstalledCopies();
    void laterStartMakesTheFolderPrivateAgain();
    void folderThatCannotBeMadePrivateIsReported();
    void laterStartsKeepTheUsersFilesAndTakeANewerCatalogue();
    void damagedDatabaseIsSetAsideAndRebuilt_data();
    void damagedDatabaseIsSetAsideAndRebuilt();
    void unwritableFolderIsReported();
    void pagesAreServedTheUsersDataFiles_data();
    void pagesAreServedTheUsersDataFiles();
    void installedStartKeepsEverythingInTheDataFolder();
    void unusableDataFolderShowsOneDialogAndEnds();

private:
    // Path of a file in the program directory, as installed.
    QString installed(const QString &relative) const { return m_program->filePath(relative); }
    // Path of a file in the user's data folder, which the tests expect at <home>/swcenter.
    QString own(const QString &relative) const { return m_home->filePath(QStringLiteral("swcenter/") + relative); }
    // Builds a new UserDataFolder on the three temporary folders on each call, so each prepare()
    // acts as a fresh program start.
    UserDataFolder folder() const { return UserDataFolder(m_program->path(), m_system->path(), m_home->path()); }

    PrivateSystemBus m_bus;
    std::unique_ptr<TempProgramDir> m_program;
    std::unique_ptr<QTemporaryDir> m_system;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestUserDataFolder::initTestCase()
{
    QVERIFY(m_bus.start());
}

void TestUserDataFolder::init()
{
    // An installed program directory: marker, settings, a default icon, and
    // an installed copy of the records database with one row.
    m_program = std::make_unique<TempProgramDir>();
    QVERIFY(m_program->isValid());
    // With the marker the program directory counts as installed (see the second row of
    // programDirectoryRule), so data goes to the user's folder.
    QVERIFY(m_program->writeFile(UserDataFolder::markerFileName, "installed\n"));
    QVERIFY(writeFile(installed("data/images/default.png"), "default"));
    // The installed copy of the search log holds one row, 'installed'. Tests look for it to tell a
    // copy from a new file.
    QVERIFY(runSql(installed("data/searchlog.db"),
                   {QStringLiteral("CREATE TABLE orb_searchlog(keyword varchar(100) PRIMARY KEY , modifiedTimestamp bigint(20) NOT NULL)"),
                    QStringLiteral("insert into orb_searchlog values ('installed', 1)")}));
    m_system = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    // The system catalogue is version 20260101 with the package "from-apt" and one icon under
    // data/images/gimp. Later tests set newer and older versions against it.
    QVERIFY(writeCatalogue(m_system->path(), 20260101, QStringLiteral("from-apt")));
    QVERIFY(writeFile(m_system->filePath(QStringLiteral("data/images/gimp/icon")), "gimp icon"));
}

void TestUserDataFolder::cleanup()
{
    // Program and data folders and the environment are process-wide, so they are reset before the
    // next test. The temporary folders go last.
    setProgramDir(QString());
    setDataDir(QString());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("SWC_SYSTEM_CATALOGUE_DIR");
    m_program.reset();
    m_system.reset();
    m_home.reset();
}

void TestUserDataFolder::programDirectoryRule_data()
{
    QTest::addColumn<bool>("marker");
    QTest::addColumn<bool>("othersFolder"); // owned by another uid, writable by everyone
    QTest::addColumn<bool>("usesProgramDir");
    QTest::newRow("development or demo folder") << false << false << true;
    QTest::newRow("installed folder (marker)") << true << false << false;
    QTest::newRow("another user's folder the user may write") << false << true << false;
}

void TestUserDataFolder::programDirectoryRule()
{
    QFETCH(bool, marker);
    QFETCH(bool, othersFolder);
    QFETCH(bool, usesProgramDir);
    QTemporaryDir dir;
    if (marker)
        QVERIFY(writeFile(dir.filePath(UserDataFolder::markerFileName), "x"));
    if (othersFolder) {
        // Picks a uid other than the test's own effective uid, so the folder belongs to someone
        // else. chown to another uid needs root.
        const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
        QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), other, other), 0);
        // Mode 0777 keeps the folder writable for the test, so only its owner decides the outcome.
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        QVERIFY(QFileInfo(dir.path()).isWritable());
    }
    QCOMPARE(UserDataFolder::usesProgramDir(dir.path()), usesProgramDir);

    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share. An absolute one is used as
    // it is.
    qputenv("XDG_DATA_HOME", "relative/path");
    QCOMPARE(UserDataFolder::defaultDataHome(), QDir::homePath() + QStringLiteral("/.local/share"));
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    QCOMPARE(UserDataFolder::defaultDataHome(), m_home->path());
}

void TestUserDataFolder::firstStartFillsTheFolderFromTheInstalledCopies()
{
    UserDataFolder data = folder();
    QVERIFY2(data.prepare(), qPrintable(data.errorString()));
    QCOMPARE(data.path(), m_home->filePath(QStringLiteral("swcenter")));
    // 0x0077 covers every group and other permission bit; none of them may be set on the new
    // folder.
    QCOMPARE(QFileInfo(data.path()).permissions() & 0x0077, QFileDevice::Permissions());

    // The program directory's config.xml comes from TempProgramDir, since init does not write one;
    // the user's copy must match it byte for byte.
    QCOMPARE(readFile(own("data/config.xml")), readFile(installed("data/config.xml")));
    QCOMPARE(firstValue(own("data/searchlog.db"), QStringLiteral("select keyword from orb_searchlog")),
             QStringLiteral("installed"));
    // The catalogue and its icons come from the system catalogue.
    QCOMPARE(UserDataFolder::catalogueVersion(own("softwarecenter2.db")), 20260101);
    QCOMPARE(firstValue(own("softwarecenter3.db"), QStringLiteral("select title from orb_software_category")),
             QStringLiteral("from-apt"));
    QCOMPARE(readFile(own("data/images/gimp/icon")), QByteArray("gimp icon"));
    QCOMPARE(readFile(own("data/images/default.png")), QByteArray("default"));
    // Databases without an installed copy are left for start-up to create.
    QVERIFY(!QFileInfo::exists(own("softwarecenter.db")));
    QVERIFY(QFileInfo(own("data")).isDir());
}

void TestUserDataFolder::laterStartMakesTheFolderPrivateAgain()
{
    QVERIFY(folder().prepare());
    const QByteArray path = QFile::encodeName(m_home->filePath(QStringLiteral("swcenter")));
    // Loosens the folder as a user might. The next prepare must bring the mode back to exactly
    // 0700; the 07777 mask also counts setuid, setgid and sticky bits.
    QCOMPARE(::chmod(path.constData(), 0755), 0);
    UserDataFolder data = folder();
    QVERIFY2(data.prepare(), qPrintable(data.errorString()));
    struct stat status = {};
    QCOMPARE(::stat(path.constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
}

// Root may change any folder's mode, except an immutable one's: the stand-in
// for a folder the user cannot change (another user's).
void TestUserDataFolder::folderThatCannotBeMadePrivateIsReported()
{
    QVERIFY(folder().prepare());
    const QByteArray path = QFile::encodeName(m_home->filePath(QStringLiteral("swcenter")));
    QCOMPARE(::chmod(path.constData(), 0755), 0);
    // The flag ioctls need an open descriptor. O_DIRECTORY makes the open fail if the path is not
    // a folder.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    int flags = 0;
    QCOMPARE(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    // The original flags are kept so the immutable flag is cleared before any check can return
    // early. An immutable folder left behind could not be removed with the temporary home.
    const int plain = flags;
    flags |= FS_IMMUTABLE_FL;
    QCOMPARE(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    UserDataFolder data = folder();
    const bool prepared = data.prepare();
    flags = plain;
    QCOMPARE(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    ::close(fd);
    QVERIFY(!prepared);
    // The message must name the folder and the mode it could not set.
    QVERIFY2(data.errorString().contains(data.path()) && data.errorString().contains(QLatin1String("700")),
             qPrintable(data.errorString()));
}

void TestUserDataFolder::laterStartsKeepTheUsersFilesAndTakeANewerCatalogue()
{
    QVERIFY(folder().prepare());
    // The user's own edits: settings and records.
    QVERIFY(writeFile(own("data/config.xml"), "<config><bCreateDesktop>no</bCreateDesktop></config>\n"));
    // Adds a second row, so count(*) later shows whether the user's records survived (2) or were
    // replaced by the installed copy (1).
    QVERIFY(runSql(own("data/searchlog.db"), {QStringLiteral("insert into orb_searchlog values ('mine', 2)")}));
    QVERIFY(writeFile(own("data/images/gimp/icon"), "icon from the server"));

    // The same catalogue again: nothing changes.
    QVERIFY(folder().prepare());
    QCOMPARE(readFile(own("data/config.xml")), QByteArray("<config><bCreateDesktop>no</bCreateDesktop></config>\n"));
    QCOMPARE(firstValue(own("data/searchlog.db"), QStringLiteral("select count(*) from orb_searchlog")), QStringLiteral("2"));
    QCOMPARE(readFile(own("data/images/gimp/icon")), QByteArray("icon from the server"));

    // An older system catalogue never replaces the user's.
    QVERIFY(writeCatalogue(own(QString()), 20270101, QStringLiteral("from-server")));
    QVERIFY(folder().prepare());
    QCOMPARE(UserDataFolder::catalogueVersion(own("softwarecenter2.db")), 20270101);

    // "apt update" rebuilt the system catalogue with a higher version: the
    // user gets it, with its icons, and keeps everything else.
    QTest::qWait(1100); // file times have a resolution of a second on some file systems
    QVERIFY(writeCatalogue(m_system->path(), 20280101, QStringLiteral("after-update")));
    QVERIFY(writeFile(m_system->filePath(QStringLiteral("data/images/gimp/icon")), "new gimp icon"));
    // The user's edited icon is replaced by the system's along with the catalogue, while the
    // search log keeps both rows.
    QVERIFY(folder().prepare());
    QCOMPARE(UserDataFolder::catalogueVersion(own("softwarecenter2.db")), 20280101);
    QCOMPARE(firstValue(own("softwarecenter3.db"), QStringLiteral("select title from orb_software_category")),
             QStringLiteral("after-update"));
    QCOMPARE(readFile(own("data/images/gimp/icon")), QByteArray("new gimp icon"));
    QCOMPARE(firstValue(own("data/searchlog.db"), QStringLiteral("select count(*) from orb_searchlog")), QStringLiteral("2"));

    // The same version written again later (a second update that day) too.
    QTest::qWait(1100);
    // Same version 20280101 but written later: the user's copy is still replaced, so prepare()
    // does not compare version numbers alone. The wait above keeps the file time distinct.
    QVERIFY(writeCatalogue(m_system->path(), 20280101, QStringLiteral("same day, later")));
    QVERIFY(folder().prepare());
    QCOMPARE(firstValue(own("softwarecenter3.db"), QStringLiteral("select title from orb_software_category")),
             QStringLiteral("same day, later"));
}

void TestUserDataFolder::damagedDatabaseIsSetAsideAndRebuilt_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("check");       // a query on the rebuilt file, or empty: no file
    QTest::addColumn<QString>("expected");
    QTest::newRow("catalogue: copied again from the system catalogue")
        << "softwarecenter2.db" << "select software from isoftware" << "from-apt";
    QTest::newRow("search log: copied again from the program directory")
        << "data/searchlog.db" << "select keyword from orb_searchlog" << "installed";
    // An empty check means the file must be gone after prepare, left for start-up to create.
    QTest::newRow("comments: no installed copy, start-up makes a new one")
        << "data/comment.db" << QString() << QString();
}

void TestUserDataFolder::damagedDatabaseIsSetAsideAndRebuilt()
{
    QFETCH(QString, database);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QVERIFY(folder().prepare());
    // SQLite's header followed by garbage.
    const QByteArray damaged = QByteArray("SQLite format 3", 16) + QByteArray(4096, '\xff');
    QVERIFY(writeFile(own(database), damaged));
    // The damage must be found beyond the header; a header check alone would call this file sound.
    QVERIFY(!UserDataFolder::isSoundDatabase(own(database)));

    QStringList warnings;
    // The handler is a lambda without captures, so it can convert to the plain function pointer
    // QtMessageHandler. It reaches the list through this static pointer, which is set again for
    // each row.
    static QStringList *sink = nullptr;
    sink = &warnings;
    // Every message during prepare() lands in the list, not only warnings, and exactly one is
    // expected.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        sink->append(text);
    });
    UserDataFolder data = folder();
    const bool prepared = data.prepare();
    // The previous handler is restored before any check, so failure messages reach the test
    // output.
    qInstallMessageHandler(previous);
    QVERIFY2(prepared, qPrintable(data.errorString()));

    // The damaged file is kept beside the rebuilt one as <name>.damaged-<something>. Exactly one
    // such file must exist, holding the damaged bytes unchanged, and the warning must name it.
    const QStringList aside = QDir(QFileInfo(own(database)).path())
                                  .entryList({QFileInfo(database).fileName() + QStringLiteral(".damaged-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(QFileInfo(own(database)).path() + QLatin1Char('/') + aside.first()), damaged);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("damaged database ")) && warnings.first().contains(aside.first()),
             qPrintable(warnings.first()));
    if (check.isEmpty()) {
        QVERIFY(!QFileInfo::exists(own(database)));
    } else {
        QVERIFY(UserDataFolder::isSoundDatabase(own(database)));
        QCOMPARE(firstValue(own(database), check), expected);
    }
}

void TestUserDataFolder::unwritableFolderIsReported()
{
    // A file where the folder belongs stops even root.
    QVERIFY(writeFile(m_home->filePath(QStringLiteral("swcenter")), "not a folder"));
    UserDataFolder data = folder();
    QVERIFY(!data.prepare());
    // The message must name the folder, and the file in its place must be left as it was.
    QVERIFY2(data.errorString().contains(data.path()), qPrintable(data.errorString()));
    QCOMPARE(readFile(m_home->filePath(QStringLiteral("swcenter"))), QByteArray("not a folder"));
}

void TestUserDataFolder::pagesAreServedTheUsersDataFiles_data()
{
    QTest::addColumn<QString>("dataFolder");   // empty: the program directory rule
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("served");
    const QString program = QStringLiteral("/usr/lib/swcenter");
    const QString data = QStringLiteral("/home/u/.local/share/swcenter");
    // Only file URLs under <program>/data/ are mapped to the data folder. After "..", the second
    // row's path falls under data/ and maps too.
    QTest::newRow("icon") << data << "file:///usr/lib/swcenter/data/images/gimp/icon"
                          << "file:///home/u/.local/share/swcenter/data/images/gimp/icon";
    QTest::newRow("icon reached from the pages' folder") << data << "file:///usr/lib/swcenter/html/../data/images/default.png"
                                                         << "file:///home/u/.local/share/swcenter/data/images/default.png";
    QTest::newRow("page stays") << data << "file:///usr/lib/swcenter/html/index.html"
                                << "file:///usr/lib/swcenter/html/index.html";
    // "database" starts with "data" but is a different folder, so the match must stop at a folder
    // boundary.
    QTest::newRow("a folder named like data stays") << data << "file:///usr/lib/swcenter/database/x"
                                                    << "file:///usr/lib/swcenter/database/x";
    QTest::newRow("server page stays") << data << "http://server:82/data/images/x" << "http://server:82/data/images/x";
    // An empty data folder means the program directory rule applies, and the URL is served
    // unchanged.
    QTest::newRow("program directory rule") << QString() << "file:///usr/lib/swcenter/data/images/gimp/icon"
                                            << "file:///usr/lib/swcenter/data/images/gimp/icon";
    Q_UNUSED(program);
}

void TestUserDataFolder::pagesAreServedTheUsersDataFiles()
{
    QFETCH(QString, dataFolder);
    QFETCH(QString, requested);
    QFETCH(QString, served);
    setProgramDir(QStringLiteral("/usr/lib/swcenter"));
    setDataDir(dataFolder);
    QCOMPARE(DataFileAccessManager::servedUrl(QUrl(requested)).toString(), served);
}

void TestUserDataFolder::installedStartKeepsEverythingInTheDataFolder()
{
    setProgramDir(m_program->path());
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    qputenv("SWC_SYSTEM_CATALOGUE_DIR", m_system->path().toUtf8());
    // The program directory's top-level entries before start-up. The same list is expected after
    // the Startup is destroyed.
    const QStringList before = QDir(m_program->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    {
        StartupRun run;
        // -1 here, against the 1 returned by the failed start in the last test.
        QCOMPARE(run.startup().prepare(), -1);
        QCOMPARE(dataDir(), m_home->filePath(QStringLiteral("swcenter")));
        QCOMPARE(UserSettingsFile::path(), own("data/config.xml"));
        // Every user and catalogue database exists in the data folder after prepare, including
        // those without an installed copy.
        for (const QString &file : UserDataFolder::userDatabases + UserDataFolder::catalogueDatabases)
            QVERIFY2(QFileInfo(own(file)).isFile(), qPrintable(file));
        QCOMPARE(firstValue(own("softwarecenter2.db"), QStringLiteral("select software from isoftware")),
                 QStringLiteral("from-apt"));
    }
    // Nothing new in the program directory.
    QCOMPARE(QDir(m_program->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The databases start-up creates must not appear in the program directory.
    QVERIFY(!QFileInfo::exists(installed("softwarecenter.db")));
    QVERIFY(!QFileInfo::exists(installed("data/comment.db")));
}

void TestUserDataFolder::unusableDataFolderShowsOneDialogAndEnds()
{
    setProgramDir(m_program->path());
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    qputenv("SWC_SYSTEM_CATALOGUE_DIR", m_system->path().toUtf8());
    // A plain file where the data folder belongs makes the folder unusable even for root.
    QVERIFY(writeFile(m_home->filePath(QStringLiteral("swcenter")), "not a folder"));

    QStringList dialogs;
    // The message box is modal and would wait for a click. Its own event loop still runs this
    // timer, which every 50 ms records the text of any modal message box and closes it.
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&dialogs] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            dialogs << box->text();
            box->close();
        }
    });
    closer.start(50);
    StartupRun run;
    // Start-up reports 1 for the unusable folder, after exactly one dialog naming the folder, and
    // makes no window.
    QCOMPARE(run.startup().prepare(), 1);
    closer.stop();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.first().contains(m_home->filePath(QStringLiteral("swcenter"))), qPrintable(dialogs.first()));
    QVERIFY(!run.startup().window());
}

// QTEST_MAIN makes a QApplication, which the message box and Startup's widgets need.
QTEST_MAIN(TestUserDataFolder)
#include "test_user_data_folder.moc"
