/*
 * Runs shortcut.sh and rmshortcut.sh as root from copies in a fresh temporary folder, then checks
 * what they did to the file system. For each test, init builds an applications folder holding one
 * .desktop entry and one .txt copy, plus Desktop folders for root and for nobody. The shortcut and
 * rmshortcut helpers put the copied script path first, expand the APPS, HOME and DIR placeholders,
 * and start the script with sh through runScript. Data-driven tests compare exit codes, file
 * contents, owners and permissions. Exit 2 marks a request refused on its arguments, and exit 1
 * one that fails while acting, as the tables expect.
 */
#include "ScriptRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// shortcut.sh and rmshortcut.sh run as root through the helper service:
// they must put or remove exactly the named desktop entry in a folder of
// the named user, as that user, and refuse anything else.
class ShortcutScriptTest final : public QObject
{
    Q_OBJECT

private slots:
    // Skips the whole class when not run as root, since the scripts must change owners and act for
    // other users.
    void initTestCase();
    void init();

    void createsShortcutOwnedByUser_data();
    void createsShortcutOwnedByUser();
    void replacesPlantedLinkWithoutWritingThroughIt();
    void refusesBadShortcutRequests_data();
    void refusesBadShortcutRequests();
    void removesShortcut_data();
    void removesShortcut();
    void refusesBadRemovals_data();
    void refusesBadRemovals();

private:
    // The result carries finished, exitCode, out and err, which the tests read.
    ScriptResult shortcut(const QStringList &arguments);
    ScriptResult rmshortcut(const QStringList &arguments);
    QString desktopDir(const QString &user) const;
    QStringList expand(QStringList arguments) const;
    static uint uidOf(const QString &path);

    // Recreated by init before each test, so no test sees files that another one left behind.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The bytes of kDesktopEntry, kept to compare with what the script writes.
    QByteArray m_entry;
};

// init writes this entry under both editor.desktop and editor.txt, so in the source rows the
// suffix is the only difference.
static const char *const kDesktopEntry =
    "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n";

void ShortcutScriptTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root: the scripts act for other users");
}

void ShortcutScriptTest::init()
{
    // Assigning a new directory destroys the previous one, and its contents are removed with it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Users other than root must reach their desktop folder below it.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadGroup | QFile::ExeGroup
                                                     | QFile::ReadOther | QFile::ExeOther));
    // All three scripts are copied side by side into the folder that the DIR argument expands to.
    for (const QString script : {"shortcut.sh", "rmshortcut.sh", "shortcut-common.sh"})
        QVERIFY(copyScript(script, m_dir->path()));
    m_entry = kDesktopEntry;
    QVERIFY(writeFile(m_dir->filePath("applications/editor.desktop"), m_entry));
    QVERIFY(writeFile(m_dir->filePath("applications/editor.txt"), m_entry));
    // root's Desktop stays owned by root, while nobody's is handed over next, so each user owns
    // only their own folder.
    QVERIFY(QDir().mkpath(desktopDir("root")));
    QVERIFY(QDir().mkpath(desktopDir("nobody")));
    // uid and gid 65534 match the uid the data rows expect for nobody; the rows for another user's
    // folder rely on root's folder not being nobody's.
    QCOMPARE(::chown(QFile::encodeName(desktopDir("nobody")).constData(), 65534, 65534), 0);
}

QString ShortcutScriptTest::desktopDir(const QString &user) const
{
    // For example, desktopDir("nobody") gives <tmp>/home/nobody/Desktop, the same folder that
    // HOME/nobody/Desktop expands to.
    return m_dir->filePath(QStringLiteral("home/") + user + QStringLiteral("/Desktop"));
}

uint ShortcutScriptTest::uidOf(const QString &path)
{
    struct stat info;
    // lstat reports the owner of a symbolic link itself, not of its target. uint(-1) on failure
    // equals no tested uid, so a missing file fails the comparison.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return uint(-1);
    return info.st_uid;
}

// Placeholders: APPS = the folder of installed entries, HOME = the test's
// home folders, DIR = the program directory.
QStringList ShortcutScriptTest::expand(QStringList arguments) const
{
    // Each placeholder is replaced wherever it occurs in an argument. For example,
    // "APPS/editor.desktop" becomes <tmp>/applications/editor.desktop and "DIR" the temporary
    // folder itself; user names pass unchanged.
    for (QString &argument : arguments) {
        argument.replace(QStringLiteral("APPS"), m_dir->filePath(QStringLiteral("applications")));
        argument.replace(QStringLiteral("HOME"), m_dir->filePath(QStringLiteral("home")));
        argument.replace(QStringLiteral("DIR"), m_dir->path());
    }
    return arguments;
}

ScriptResult ShortcutScriptTest::shortcut(const QStringList &arguments)
{
    // The script is given to sh as an argument instead of being run directly, so the copy needs no
    // execute bit.
    return runScript(QStringLiteral("sh"),
                     QStringList{m_dir->filePath(QStringLiteral("shortcut.sh"))} + expand(arguments));
}

ScriptResult ShortcutScriptTest::rmshortcut(const QStringList &arguments)
{
    return runScript(QStringLiteral("sh"),
                     QStringList{m_dir->filePath(QStringLiteral("rmshortcut.sh"))} + expand(arguments));
}

void ShortcutScriptTest::createsShortcutOwnedByUser_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<uint>("uid");
    QTest::newRow("root") << "root" << 0u;
    QTest::newRow("another user") << "nobody" << 65534u;
}

void ShortcutScriptTest::createsShortcutOwnedByUser()
{
    QFETCH(QString, user);
    QFETCH(uint, uid);
    const QString target = desktopDir(user) + QStringLiteral("/editor.desktop");
    // An older shortcut of the same name is replaced.
    QVERIFY(writeFile(target, "stale"));
    // The stale file is made the user's own, as an earlier shortcut for that user would be; root's
    // already is.
    if (uid != 0)
        QCOMPARE(::chown(QFile::encodeName(target).constData(), uid, uid), 0);

    // Arguments in order: program folder, user, shortcut name, source entry, desktop folder.
    const ScriptResult result = shortcut({"DIR", user, "editor.desktop", "APPS/editor.desktop",
                                          desktopDir(user)});

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(target), m_entry);
    // The replacement must belong to the named user, not to root who ran the script, and must
    // carry the owner execute bit.
    QCOMPARE(uidOf(target), uid);
    QVERIFY(QFileInfo(target).permissions().testFlag(QFile::ExeOwner));
}

void ShortcutScriptTest::replacesPlantedLinkWithoutWritingThroughIt()
{
    const QString victim = m_dir->filePath(QStringLiteral("victim.conf"));
    QVERIFY(writeFile(victim, "precious"));
    const QString target = desktopDir("nobody") + QStringLiteral("/editor.desktop");
    // The target name is a symbolic link to a root-owned file outside the Desktop, so writing
    // through it or changing its owner would alter that file.
    QVERIFY(QFile::link(victim, target));

    const ScriptResult result = shortcut({"DIR", "nobody", "editor.desktop", "APPS/editor.desktop",
                                          desktopDir("nobody")});

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The file behind the link keeps its content and its root owner, while the link itself is
    // replaced by a regular file owned by nobody.
    QCOMPARE(readFile(victim), QByteArray("precious"));
    QCOMPARE(uidOf(victim), 0u);
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(readFile(target), m_entry);
    QCOMPARE(uidOf(target), 65534u);
}

void ShortcutScriptTest::refusesBadShortcutRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Rows use root's own folder; paired with user nobody in the last row, it is another user's
    // folder.
    const QString desktop = QStringLiteral("HOME/root/Desktop");

    // Exit 2 rows are refused on their arguments alone. Exit 1 rows are well formed but fail on
    // the file system: a missing source, a missing folder, or another user's folder.
    QTest::newRow("too few arguments") << QStringList{"DIR", "root", "editor.desktop", "APPS/editor.desktop"} << 2;
    QTest::newRow("unknown user") << QStringList{"DIR", "no-such-user-x", "editor.desktop", "APPS/editor.desktop", desktop} << 2;
    // Names with a folder part, a leading dot or a suffix other than .desktop are all refused
    // before anything is written.
    QTest::newRow("name with a folder") << QStringList{"DIR", "root", "../editor.desktop", "APPS/editor.desktop", desktop} << 2;
    QTest::newRow("hidden name") << QStringList{"DIR", "root", ".editor.desktop", "APPS/editor.desktop", desktop} << 2;
    QTest::newRow("name not an entry") << QStringList{"DIR", "root", "editor.sh", "APPS/editor.desktop", desktop} << 2;
    QTest::newRow("source not an entry") << QStringList{"DIR", "root", "editor.desktop", "APPS/editor.txt", desktop} << 2;
    QTest::newRow("missing source") << QStringList{"DIR", "root", "editor.desktop", "APPS/gone.desktop", desktop} << 1;
    QTest::newRow("missing desktop folder") << QStringList{"DIR", "root", "editor.desktop", "APPS/editor.desktop", "HOME/root/Nowhere"} << 1;
    QTest::newRow("folder of another user") << QStringList{"DIR", "nobody", "editor.desktop", "APPS/editor.desktop", desktop} << 1;
}

void ShortcutScriptTest::refusesBadShortcutRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    const ScriptResult result = shortcut(arguments);

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(!result.err.isEmpty());
    // Both folders start empty, and listing with Hidden also catches a dot-file left by a partial
    // write.
    for (const QString user : {"root", "nobody"})
        QCOMPARE(QDir(desktopDir(user)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    // This is where "../editor.desktop" would have landed if the name were not checked.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("home/root/editor.desktop"))));
}

void ShortcutScriptTest::removesShortcut_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("desktopExists");
    // The first two rows differ only in whether the target exists beforehand; the last points at a
    // folder that does not exist.
    QTest::newRow("present") << true << true;
    QTest::newRow("already gone") << false << true;
    QTest::newRow("no desktop folder") << false << false;
}

void ShortcutScriptTest::removesShortcut()
{
    QFETCH(bool, present);
    QFETCH(bool, desktopExists);
    const QString target = desktopDir("root") + QStringLiteral("/editor.desktop");
    const QString other = desktopDir("root") + QStringLiteral("/other.desktop");
    QVERIFY(writeFile(other, m_entry));
    if (present)
        QVERIFY(writeFile(target, m_entry));
    // The missing folder is passed as a full path, not through a placeholder.
    const QString desktop = desktopExists ? desktopDir("root") : m_dir->filePath("home/root/Nowhere");

    const ScriptResult result = rmshortcut({"DIR", "root", "editor.desktop", desktop});

    QVERIFY(result.finished);
    // Removing an absent shortcut, or removing from an absent folder, still exits 0. other.desktop
    // surviving shows that only the named entry goes.
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!QFile::exists(target));
    QVERIFY(QFile::exists(other));
}

void ShortcutScriptTest::refusesBadRemovals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    const QString desktop = QStringLiteral("HOME/root/Desktop");

    QTest::newRow("too many arguments") << QStringList{"DIR", "root", "editor.desktop", desktop, "x"} << 2;
    // Relative to HOME/root/Desktop this name resolves to the target itself, so only a check on
    // the name, not on the resolved path, keeps the file.
    QTest::newRow("name with a folder") << QStringList{"DIR", "root", "../Desktop/editor.desktop", desktop} << 2;
    QTest::newRow("name not an entry") << QStringList{"DIR", "root", "notes.txt", desktop} << 2;
    QTest::newRow("unknown user") << QStringList{"DIR", "no-such-user-x", "editor.desktop", desktop} << 2;
    // User nobody with root's folder is well formed, so it is refused with 1 rather than 2.
    QTest::newRow("folder of another user") << QStringList{"DIR", "nobody", "editor.desktop", desktop} << 1;
}

void ShortcutScriptTest::refusesBadRemovals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const QString target = desktopDir("root") + QStringLiteral("/editor.desktop");
    const QString notes = desktopDir("root") + QStringLiteral("/notes.txt");
    // Both files exist before every row and must survive it; notes.txt is the file that the "name
    // not an entry" row names.
    QVERIFY(writeFile(target, m_entry));
    QVERIFY(writeFile(notes, "notes"));

    const ScriptResult result = rmshortcut(arguments);

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(QFile::exists(target));
    QVERIFY(QFile::exists(notes));
}

QTEST_GUILESS_MAIN(ShortcutScriptTest)
#include "tst_shortcutscript.moc"
