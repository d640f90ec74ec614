// Desktop shortcuts: which desktop entries qualify, and the quoted script
// command lines sent for them.

#include "base/Globals.h"
#include "tasks/DesktopShortcuts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A minimal application entry without a Categories line; rows append kCategories or other keys to
// it.
const QByteArray kEntry = "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/true\n";
const QByteArray kCategories = "Categories=Utility;\n";

} // namespace

class DesktopShortcutsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bDesktopDisplay_data();
    void bDesktopDisplay();
    void createShortcutsFor_data();
    void createShortcutsFor();
    void unreadableEntryEndsTheScan();
    void rmShorcut_data();
    void rmShorcut();
    void commandsQuoteEveryArgument();
    void packageWithoutFiles_data();
    void packageWithoutFiles();

private:
    // Writes <root>/<relative>; root is a folder directly under /tmp, so
    // "<root>/applications/x.desktop" has "applications" as its fourth part.
    QString writeEntry(const QString &relative, const QByteArray &content);
    DesktopShortcuts recorder();

    // Recreated in init() for each test row, so every row starts with an empty folder under /tmp.
    std::unique_ptr<QTemporaryDir> m_root;
    // Every command line the recorder's callback received, in arrival order.
    QStringList m_commands;
};

void DesktopShortcutsTest::init()
{
    // The fixed /tmp template keeps the folder at the depth that writeEntry's comment relies on.
    m_root = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/swcsc-XXXXXX"));
    QVERIFY(m_root->isValid());
    m_commands.clear();
    // A program folder containing a blank makes the expected commands show how the script path is
    // quoted.
    setProgramDir(QStringLiteral("/opt/sw center"));
}

void DesktopShortcutsTest::cleanup()
{
    setProgramDir(QString());
    m_root.reset();
}

QString DesktopShortcutsTest::writeEntry(const QString &relative, const QByteArray &content)
{
    const QString path = m_root->filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // An empty path signals failure, and callers verify that the path is not empty.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

DesktopShortcuts DesktopShortcutsTest::recorder()
{
    // The callback appends each command instead of running it, so tests compare m_commands with
    // the expected lines.
    return DesktopShortcuts([this](const QString &line) { m_commands << line; });
}

void DesktopShortcutsTest::bDesktopDisplay_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("displayed");

    QTest::newRow("plain entry") << kEntry + kCategories << true;
    QTest::newRow("NoDisplay=true") << kEntry + "NoDisplay=true\n" + kCategories << false;
    // The key must match exactly: a blank before = makes it another key. Blanks around the value
    // are ignored, and the value's case is kept.
    QTest::newRow("blank before =") << kEntry + "NoDisplay =true\n" + kCategories << true;
    QTest::newRow("blanks around the value") << kEntry + "NoDisplay=  true \n" << false;
    QTest::newRow("NoDisplay=false") << kEntry + "NoDisplay=false\n" << true;
    QTest::newRow("value case matters") << kEntry + "NoDisplay=True\n" << true;
    QTest::newRow("last line without break") << kEntry + "NoDisplay=true" << false;
    // An empty file counts as displayed, unlike a missing file, which bDesktopDisplay checks at
    // its end.
    QTest::newRow("empty file") << QByteArray() << true;
}

void DesktopShortcutsTest::bDesktopDisplay()
{
    QFETCH(QByteArray, content);
    const QString path = writeEntry(QStringLiteral("applications/app.desktop"), content);
    QVERIFY(!path.isEmpty());
    QTEST(DesktopShortcuts::bDesktopDisplay(path), "displayed");
    // A file that cannot be opened is reported as not displayed.
    QVERIFY(!DesktopShortcuts::bDesktopDisplay(m_root->filePath(QStringLiteral("missing.desktop"))));
}

void DesktopShortcutsTest::createShortcutsFor_data()
{
    QTest::addColumn<QStringList>("files");          // relative paths, in dpkg's order
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<QStringList>("shortcuts");      // relative paths that get a shortcut

    QTest::newRow("one entry") << QStringList{"applications/a.desktop"}
                               << QList<QByteArray>{kEntry + kCategories}
                               << QStringList{"applications/a.desktop"};
    QTest::newRow("NoDisplay=true") << QStringList{"applications/a.desktop"}
                                    << QList<QByteArray>{kEntry + "NoDisplay=true\n" + kCategories}
                                    << QStringList{};
    QTest::newRow("NoDisplay =true") << QStringList{"applications/a.desktop"}
                                     << QList<QByteArray>{kEntry + "NoDisplay =true\n" + kCategories}
                                     << QStringList{"applications/a.desktop"};
    // Categoriesx is not Categories, so the entry has no categories and gets no shortcut.
    QTest::newRow("no Categories line") << QStringList{"applications/a.desktop"}
                                        << QList<QByteArray>{kEntry + "Categoriesx=Utility;\n"}
                                        << QStringList{};
    // Shortcuts follow the order of the given list, not alphabetical order; the second entry shows
    // that the key order inside the file does not matter.
    QTest::newRow("two qualifying entries, in dpkg's order")
        << QStringList{"applications/z.desktop", "applications/a.desktop"}
        << QList<QByteArray>{kEntry + kCategories, kCategories + kEntry}
        << QStringList{"applications/z.desktop", "applications/a.desktop"};
    // A path qualifies only when its fourth slash-separated part is applications.
    // /tmp/swcsc-XXXXXX/applications/b.desktop qualifies;
    // /tmp/swcsc-XXXXXX/share/applications/a.desktop does not.
    QTest::newRow("applications folder one level deeper")
        << QStringList{"share/applications/a.desktop", "applications/b.desktop"}
        << QList<QByteArray>{kEntry + kCategories, kEntry + kCategories}
        << QStringList{"applications/b.desktop"};
    QTest::newRow("path of fewer than four parts")
        << QStringList{"a.desktop"} << QList<QByteArray>{kEntry + kCategories} << QStringList{};
    QTest::newRow("empty list") << QStringList{} << QList<QByteArray>{} << QStringList{};
}

void DesktopShortcutsTest::createShortcutsFor()
{
    QFETCH(QStringList, files);
    QFETCH(QList<QByteArray>, contents);
    QFETCH(QStringList, shortcuts);
    QStringList paths;
    for (int i = 0; i < files.size(); ++i) {
        paths << writeEntry(files.at(i), contents.at(i));
        QVERIFY(!paths.last().isEmpty());
    }

    // The expected lines are built with shortcutCommand itself, so this compares which entries get
    // a command and in what order, not the command text.
    QVERIFY(recorder().createShortcutsFor(paths));
    QStringList expected;
    for (const QString &relative : shortcuts)
        expected << DesktopShortcuts::shortcutCommand(m_root->filePath(relative));
    QCOMPARE(m_commands, expected);
}

void DesktopShortcutsTest::unreadableEntryEndsTheScan()
{
    const QString first = writeEntry(QStringLiteral("applications/a.desktop"), kEntry + kCategories);
    const QString later = writeEntry(QStringLiteral("applications/c.desktop"), kEntry + kCategories);
    const QString missing = m_root->filePath(QStringLiteral("applications/b.desktop"));

    // The scan stops at the first entry it cannot open: a's command is sent, c is never reached,
    // and the call returns false.
    QTest::ignoreMessage(QtDebugMsg, "open desktop file error");
    QVERIFY(!recorder().createShortcutsFor({first, missing, later}));
    QCOMPARE(m_commands, QStringList{DesktopShortcuts::shortcutCommand(first)});
}

void DesktopShortcutsTest::rmShorcut_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("empty list") << QStringList{};
    QTest::newRow("one") << QStringList{"app.desktop"};
    QTest::newRow("two, in order") << QStringList{"z.desktop", "a.desktop"};
}

void DesktopShortcutsTest::rmShorcut()
{
    QFETCH(QStringList, names);
    // An empty list succeeds and sends nothing.
    QVERIFY(recorder().rmShorcut(names));
    QStringList expected;
    for (const QString &name : names)
        expected << DesktopShortcuts::removeShortcutCommand(name);
    QCOMPARE(m_commands, expected);
}

void DesktopShortcutsTest::commandsQuoteEveryArgument()
{
    const QString user = DesktopShortcuts::userName();
    const QString desktop = DesktopShortcuts::desktopDir();
    // The expected strings below put the user name unescaped inside single quotes, which holds
    // only while it contains no quote.
    QVERIFY(!user.contains(QLatin1Char('\'')));
    // Each argument is wrapped in single quotes, and an embedded quote becomes '\'' so that $(x),
    // blanks and non-ASCII text pass through literally. The arguments are the script, user name,
    // file name, full path and desktop folder.
    QCOMPARE(DesktopShortcuts::shortcutCommand(QStringLiteral("/usr/share/applications/it's $(x) 应用.desktop")),
             QStringLiteral("sh '/opt/sw center/shortcut.sh' '%1' 'it'\\''s $(x) 应用.desktop' "
                            "'/usr/share/applications/it'\\''s $(x) 应用.desktop' '%2'")
                 .arg(user, desktop));
    QCOMPARE(DesktopShortcuts::removeShortcutCommand(QStringLiteral("a;b.desktop")),
             QStringLiteral("sh '/opt/sw center/rmshortcut.sh' '%1' 'a;b.desktop' '%2'").arg(user, desktop));
    // The user name is expected to equal the last part of the home folder path.
    QCOMPARE(user, QDir::homePath().section(QLatin1Char('/'), -1));
}

void DesktopShortcutsTest::packageWithoutFiles_data()
{
    QTest::addColumn<QString>("package");
    QTest::newRow("not installed") << "swctest-never-installed";
    QTest::newRow("option-like name") << "--version";
    // The checks expect no commands, no entry files and no /tmp/swcsc-pwned afterwards, so neither
    // an option-like name nor shell text takes effect.
    QTest::newRow("shell syntax") << "x; touch /tmp/swcsc-pwned";
}

void DesktopShortcutsTest::packageWithoutFiles()
{
    QFETCH(QString, package);
    // A package without desktop entry files still counts as success.
    QVERIFY(recorder().createShorcut(package));
    QVERIFY(m_commands.isEmpty());
    QVERIFY(DesktopShortcuts::desktopEntryFilesOf(package).isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/swcsc-pwned")));
}

QTEST_GUILESS_MAIN(DesktopShortcutsTest)
#include "test_desktop_shortcuts.moc"
