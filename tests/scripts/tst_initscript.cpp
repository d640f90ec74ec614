/*
 * Tests init.sh, which readies a program directory. It creates data and data/images owned by the
 * directory's owner, leaves existing files alone, does not follow a data link when run as root,
 * and deletes only old .unpack.* folders at the directory's top. Each test gets a fresh temporary
 * directory holding a copy of the script. The script is run either as "sh D/init.sh" or, as the
 * helper does, from a copy in another folder that is given D. Tests that hand D to another user
 * are skipped unless run as root.
 */
#include "ScriptRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

// init.sh prepares the program directory (run as root by the helper).
class InitScriptTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void createsDataFolders_data();
    void createsDataFolders();
    void keepsExistingData();
    void neverCreatesFoldersThroughALink();
    void removesOnlyStaleUnpackFolders();

private:
    ScriptResult runInit();
    // As the helper runs its own copy: "sh F/init.sh D", F another folder.
    ScriptResult runInitFromElsewhere();
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    static bool setAge(const QString &path, int seconds);

    // m_dir is recreated by init() for every test. m_elsewhere exists only after
    // runInitFromElsewhere and stays alive so createsDataFolders can inspect it afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_elsewhere;
};

void InitScriptTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(copyScript(QStringLiteral("init.sh"), m_dir->path()));
}

ScriptResult InitScriptTest::runInit()
{
    // As the program calls it: "sh D/init.sh".
    return runScript(QStringLiteral("sh"), {path(QStringLiteral("init.sh"))});
}

ScriptResult InitScriptTest::runInitFromElsewhere()
{
    m_elsewhere = std::make_unique<QTemporaryDir>();
    // Others may read and enter the folder holding the copy, but only its owner may write to it.
    QFile::setPermissions(m_elsewhere->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther);
    if (!copyScript(QStringLiteral("init.sh"), m_elsewhere->path()))
        return ScriptResult();
    // D is passed as the argument, so the script must act on D and not on the folder it lies in.
    return runScript(QStringLiteral("sh"), {m_elsewhere->filePath(QStringLiteral("init.sh")), m_dir->path()});
}

bool InitScriptTest::setAge(const QString &path, int seconds)
{
    struct timespec times[2];
    // Access and modification times are both set to now minus seconds; 2 * 3600 makes a folder two
    // hours old. Flags 0 follows a symbolic link to its target.
    times[0].tv_sec = time(nullptr) - seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

void InitScriptTest::createsDataFolders_data()
{
    QTest::addColumn<uint>("owner");
    QTest::addColumn<bool>("elsewhere"); // the script lies outside D and is given D
    QTest::newRow("program directory of root") << 0u << false;
    QTest::newRow("program directory of a user") << 65534u << false;
    QTest::newRow("given the directory of root") << 0u << true;
    QTest::newRow("given the directory of a user") << 65534u << true;
}

void InitScriptTest::createsDataFolders()
{
    QFETCH(uint, owner);
    QFETCH(bool, elsewhere);
    // Giving D to a uid other than the current one needs chown rights, so those rows are skipped
    // unless running as root.
    if (owner != geteuid() && geteuid() != 0)
        QSKIP("needs root to hand the folder to another user");
    QCOMPARE(::chown(QFile::encodeName(m_dir->path()).constData(), owner, owner), 0);

    const ScriptResult result = elsewhere ? runInitFromElsewhere() : runInit();

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // Both folders must exist, be directories, and belong to the uid D was given to.
    for (const QString folder : {"data", "data/images"}) {
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(path(folder)).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(uint(info.st_uid), owner);
    }
    // The folder the script lies in is not touched.
    if (elsewhere)
        QVERIFY(!QFile::exists(m_elsewhere->filePath(QStringLiteral("data"))));
}

void InitScriptTest::keepsExistingData()
{
    // Files already in data, in data/images and at the top of D must keep their contents after the
    // script runs.
    QVERIFY(writeFile(path("data/config.xml"), "<config/>"));
    QVERIFY(writeFile(path("data/images/pkg/icon"), "icon"));
    QVERIFY(writeFile(path("softwarecenter.db"), "db"));

    const ScriptResult result = runInit();

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(path("data/config.xml")), QByteArray("<config/>"));
    QCOMPARE(readFile(path("data/images/pkg/icon")), QByteArray("icon"));
    QCOMPARE(readFile(path("softwarecenter.db")), QByteArray("db"));
}

void InitScriptTest::neverCreatesFoldersThroughALink()
{
    // The owner of the program directory points "data" at a folder only
    // root may write to; root running the script must not create anything
    // there, nor hand it to that owner.
    if (geteuid() != 0)
        QSKIP("needs root to hand the folder to another user");
    QTemporaryDir outside;
    QVERIFY(QFile::setPermissions(outside.path(), QFile::ReadOwner | QFile::WriteOwner
                                                      | QFile::ExeOwner | QFile::ReadOther
                                                      | QFile::ExeOther));
    // D belongs to uid 65534 while data is a symbolic link to a folder only root may write to.
    QCOMPARE(::chown(QFile::encodeName(m_dir->path()).constData(), 65534, 65534), 0);
    QVERIFY(QFile::link(outside.path(), path("data")));

    const ScriptResult result = runInit();

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The script must not have created images inside the link's target.
    QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("images"))));
}

void InitScriptTest::removesOnlyStaleUnpackFolders()
{
    // Cases: .unpack.old1 is two hours old with a file inside and must go. .unpack.fresh was just
    // made and must stay. data/.unpack.keep is old but not at D's top and must stay.
    // unpack.notours is old but lacks the leading dot and must stay.
    QVERIFY(writeFile(path(".unpack.old1/softwarecenter2.db"), "partial"));
    QVERIFY(setAge(path(".unpack.old1"), 2 * 3600));
    QVERIFY(QDir().mkpath(path(".unpack.fresh")));
    QVERIFY(QDir().mkpath(path("data/.unpack.keep")));
    QVERIFY(setAge(path("data/.unpack.keep"), 2 * 3600));
    QVERIFY(QDir().mkpath(path("unpack.notours")));
    QVERIFY(setAge(path("unpack.notours"), 2 * 3600));

    const ScriptResult result = runInit();

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!QFileInfo::exists(path(".unpack.old1")));
    QVERIFY(QFileInfo::exists(path(".unpack.fresh")));
    QVERIFY(QFileInfo::exists(path("data/.unpack.keep")));
    QVERIFY(QFileInfo::exists(path("unpack.notours")));
}

QTEST_GUILESS_MAIN(InitScriptTest)
#include "tst_initscript.moc"
