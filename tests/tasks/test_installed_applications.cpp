// The applications of installed packages: how an "Exec" value is read
// (string escapes, quoting, field codes, refused forms), how a command is
// written back, which desktop entries count, and that an entry no package
// owns is never taken for an installed application (dpkg is asked for
// real). The packages themselves are installed in the bridge's package test.
#include "tasks/InstalledApplications.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates missing parent folders first; true only if the whole content was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// XDG_DATA_DIRS for the scope of a test.
class DataDirs
{
public:
    // Also remembers whether the variable was set at all, because the destructor restores an unset
    // variable differently from an empty one.
    explicit DataDirs(const QString &value)
        : m_saved(qgetenv("XDG_DATA_DIRS"))
        , m_wasSet(qEnvironmentVariableIsSet("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_DIRS", value.toUtf8());
    }
    ~DataDirs()
    {
        if (m_wasSet)
            qputenv("XDG_DATA_DIRS", m_saved);
        else
            qunsetenv("XDG_DATA_DIRS");
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};

} // namespace

class TestInstalledApplications final : public QObject
{
    Q_OBJECT

private slots:
    void execValues_data();
    void execValues();
    void commandTextReadsBackTheSameArguments();
    void entries_data();
    void entries();
    void applicationFolders();
    void anEntryNoPackageOwnsIsNotAnApplication();
};

void TestInstalledApplications::execValues_data()
{
    QTest::addColumn<QString>("exec");        // as the desktop entry file holds it
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("arguments");

    const QStringList none;
    QTest::newRow("plain") << "gimp" << true << QStringList{"gimp"};
    QTest::newRow("file list code removed") << "gimp-2.10 %U" << true << QStringList{"gimp-2.10"};
    // Field codes are dropped whether they stand alone or end an argument, and %% becomes one
    // percent sign.
    QTest::newRow("every code removed")
        << "app %f %F %u %U %i %c %k %d %D %n %N %v %m -x" << true << QStringList{"app", "-x"};
    QTest::newRow("code inside an argument") << "app --open=%u" << true << QStringList{"app", "--open="};
    QTest::newRow("literal percent") << "app 100%%" << true << QStringList{"app", "100%"};
    QTest::newRow("blanks between arguments") << "  app   -a  " << true << QStringList{"app", "-a"};
    QTest::newRow("quoted program with blanks")
        << "\"/opt/My App/run\" --new" << true << QStringList{"/opt/My App/run", "--new"};
    QTest::newRow("quoted escapes") << "app \"say \\\\\"hi\\\\\" \\\\$HOME \\\\` c\"" << true
                                    << QStringList{"app", "say \"hi\" $HOME ` c"};
    // Likewise a literal backslash needs four in the entry: string escapes turn them into two, and
    // quoting turns those into one.
    QTest::newRow("literal backslash takes four") << "app \"a\\\\\\\\b\"" << true << QStringList{"app", "a\\b"};
    QTest::newRow("percent pair inside quotes") << "app \"50%% off\"" << true << QStringList{"app", "50% off"};
    QTest::newRow("empty quoted argument") << "app \"\"" << true << QStringList{"app", ""};
    // \s is a string escape for a space applied before splitting, so here it separates two
    // arguments.
    QTest::newRow("string escape before quoting") << "app\\sfile" << true << QStringList{"app", "file"};
    // Shell characters are accepted inside double quotes because there they form one plain
    // argument.
    QTest::newRow("shell line, quoted as it must be")
        << "sh -c \"id > /tmp/x\"" << true << QStringList{"sh", "-c", "id > /tmp/x"};

    // Each refused row expects the caller's list untouched and a non-empty reason. They cover
    // unquoted shell characters, single quotes, partly quoted arguments, unknown or trailing field
    // codes, field codes in quotes and stray backslashes.
    QTest::newRow("empty") << "" << false << none;
    QTest::newRow("only a field code") << "%U" << false << none;
    QTest::newRow("empty program") << "\"\" -x" << false << none;
    QTest::newRow("unterminated quote") << "app \"open" << false << none;
    QTest::newRow("semicolon") << "app;id" << false << none;
    QTest::newRow("redirection") << "app > /tmp/x" << false << none;
    QTest::newRow("pipe") << "app | sh" << false << none;
    QTest::newRow("variable") << "app $HOME" << false << none;
    QTest::newRow("tilde") << "app ~/x" << false << none;
    QTest::newRow("single quotes") << "sh -c 'id'" << false << none;
    QTest::newRow("backticks") << "app `id`" << false << none;
    QTest::newRow("background") << "app &" << false << none;
    QTest::newRow("glob") << "app *" << false << none;
    QTest::newRow("quotes around part of an argument") << "app --name=\"a b\"" << false << none;
    QTest::newRow("text after the closing quote") << "\"app\"x" << false << none;
    QTest::newRow("unknown field code") << "app %z" << false << none;
    QTest::newRow("lone percent at the end") << "app %" << false << none;
    QTest::newRow("field code inside quotes") << "app \"%f\"" << false << none;
    QTest::newRow("backslash escaping nothing in quotes") << "app \"\\a\"" << false << none;
    // \t as a string escape yields a tab, which is refused outside quotes.
    QTest::newRow("tab from a string escape") << "app\\tx" << false << none;
}

void TestInstalledApplications::execValues()
{
    QFETCH(QString, exec);
    QFETCH(bool, accepted);
    QFETCH(QStringList, arguments);
    // Pre-filled so the test can show that a refused value leaves the caller's list as it was.
    QStringList parsed{"untouched"};
    QString reason;
    QCOMPARE(InstalledApplications::parseExec(exec, &parsed, &reason), accepted);
    if (accepted) {
        QCOMPARE(parsed, arguments);
        QVERIFY(reason.isEmpty());
    } else {
        QCOMPARE(parsed, QStringList{"untouched"});
        QVERIFY(!reason.isEmpty());
    }
}

void TestInstalledApplications::commandTextReadsBackTheSameArguments()
{
    // Covers a blank, a percent sign, the characters quoting must escape, an empty argument and a
    // tab, which each need quoting or escaping.
    const QStringList arguments{"/opt/My App/run", "--x", "100%", "say \"hi\" $HOME `c` \\", "", "tab\there"};
    const QString text = InstalledApplications::commandText(arguments);
    // Arguments that need it are wrapped in double quotes with ", $, ` and backslash escaped; % is
    // doubled everywhere, and plain arguments stay bare.
    QCOMPARE(text, QStringLiteral("\"/opt/My App/run\" --x 100%% \"say \\\"hi\\\" \\$HOME \\`c\\` \\\\\" \"\" "
                                  "\"tab\there\""));
    QStringList back;
    // Round trip: reading the text back must give exactly the original list.
    QVERIFY(InstalledApplications::parseCommand(text, &back));
    QCOMPARE(back, arguments);
    // The usual case stays as the entry wrote it, less its field codes.
    QStringList plain;
    QVERIFY(InstalledApplications::parseExec("/usr/bin/gimp-2.10 --new-instance %U", &plain));
    QCOMPARE(InstalledApplications::commandText(plain), QStringLiteral("/usr/bin/gimp-2.10 --new-instance"));
}

void TestInstalledApplications::entries_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("application");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("displayed");

    QTest::newRow("application") << QByteArray("[Desktop Entry]\nType=Application\nName=A\nExec=app %U\n") << true
                                 << QStringList{"app"} << true;
    // Comment lines before the group and blanks around = are allowed.
    QTest::newRow("blanks around the equals sign")
        << QByteArray("# comment\n[Desktop Entry]\nType = Application\nExec = app -x\n") << true
        << QStringList{"app", "-x"} << true;
    // Exec[de] is a separate key and does not replace Exec.
    QTest::newRow("translated keys are other keys")
        << QByteArray("[Desktop Entry]\nType=Application\nExec[de]=evil\nExec=app\n") << true << QStringList{"app"}
        << true;
    QTest::newRow("not displayed") << QByteArray("[Desktop Entry]\nType=Application\nExec=app\nNoDisplay=true\n")
                                   << true << QStringList{"app"} << false;
    // Hidden=true and NoDisplay=true each leave the entry readable, but with displayed set to
    // false.
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nExec=app\nHidden=true\n") << true
                            << QStringList{"app"} << false;
    QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nURL=http://x/\nExec=app\n") << false
                          << QStringList() << false;
    // Only keys of the first group, [Desktop Entry], count; an Exec under an action group does not
    // make an application.
    QTest::newRow("exec of an action group")
        << QByteArray("[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=app\n") << false << QStringList()
        << false;
    QTest::newRow("first group is another") << QByteArray("[Other]\nType=Application\nExec=app\n") << false
                                            << QStringList() << false;
    // An Exec value that parseExec refuses makes the whole entry unreadable.
    QTest::newRow("refused exec") << QByteArray("[Desktop Entry]\nType=Application\nExec=app; id\n") << false
                                  << QStringList() << false;
}

void TestInstalledApplications::entries()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, application);
    QFETCH(QStringList, arguments);
    QFETCH(bool, displayed);
    QTemporaryDir dir;
    const QString path = dir.filePath("app.desktop");
    QVERIFY(writeFile(path, content));
    InstalledApplications::Application read;
    QCOMPARE(InstalledApplications::readEntry(path, &read), application);
    if (application) {
        QCOMPARE(read.arguments, arguments);
        QCOMPARE(read.displayed, displayed);
        QCOMPARE(read.entryPath, path);
    }
    // A missing file is never read as an application.
    QVERIFY(!InstalledApplications::readEntry(dir.filePath("missing.desktop"), &read));
}

void TestInstalledApplications::applicationFolders()
{
    {
        // The relative entry is dropped, and the trailing slash of /usr/share/ does not produce a
        // double slash.
        DataDirs dirs("/opt/share:relative/share:/usr/share/");
        QCOMPARE(InstalledApplications::applicationDirs(),
                 (QStringList{"/opt/share/applications", "/usr/share/applications"}));
        QVERIFY(InstalledApplications::isApplicationEntryPath("/usr/share/applications/a.desktop"));
        QVERIFY(InstalledApplications::isApplicationEntryPath("/usr/share/applications/kde/a.desktop"));
        QVERIFY(!InstalledApplications::isApplicationEntryPath("/etc/xdg/autostart/a.desktop"));
        // A path that climbs out of an applications folder with .. is refused, and so is a file
        // without the .desktop suffix.
        QVERIFY(!InstalledApplications::isApplicationEntryPath("/usr/share/applications/../../../tmp/a.desktop"));
        QVERIFY(!InstalledApplications::isApplicationEntryPath("/usr/share/applications/a.txt"));
    }
    // An empty XDG_DATA_DIRS falls back to /usr/local/share and /usr/share.
    DataDirs unset("");
    QCOMPARE(InstalledApplications::applicationDirs(),
             (QStringList{"/usr/local/share/applications", "/usr/share/applications"}));
}

void TestInstalledApplications::anEntryNoPackageOwnsIsNotAnApplication()
{
    // An entry that looks like an application, in an applications folder,
    // that no package owns: anyone who can write there must not be able to
    // make a page start their program.
    QTemporaryDir share;
    const QString entry = share.filePath("applications/planted.desktop");
    QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=P\nExec=/bin/true --planted %U\n"));
    // Putting the temporary folder on XDG_DATA_DIRS makes it one of the searched application
    // folders.
    DataDirs dirs(share.path());
    InstalledApplications::Application found;
    // The file itself parses as an application, so the refusals below come from the ownership
    // lookup, not from the entry's content.
    QVERIFY(InstalledApplications::readEntry(entry, &found));
    QVERIFY(!InstalledApplications::findByCommand("/bin/true --planted", &found));
    QVERIFY(InstalledApplications::ownersOf({entry}).isEmpty());
    // With only this folder searched and nothing in it owned by a package, no commands are found.
    QVERIFY(InstalledApplications::commandsOfInstalledPackages().isEmpty());

    // dpkg does answer for a file it owns; a path with glob characters is
    // never handed to it as a pattern.
    const QHash<QString, QStringList> owners = InstalledApplications::ownersOf({"/bin/true", "/usr/bin/*"});
    QCOMPARE(owners.keys(), QStringList{"/bin/true"});
    // coreutils is expected as the owner of /bin/true on the test system.
    QCOMPARE(owners.value("/bin/true"), QStringList{"coreutils"});
}

QTEST_GUILESS_MAIN(TestInstalledApplications)
#include "test_installed_applications.moc"
