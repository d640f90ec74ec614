/*
 * Table-driven checks of the catalogue tool's text helpers. DescriptionMarkup turns description
 * markup into plain text, FreedesktopCategories maps a Categories list to a catalogue number, and
 * DesktopExec splits an Exec value into arguments or refuses it. DesktopEntry reads the main group
 * of a desktop file, and PinyinText gives pinyin syllables and initials. Each _data slot lists
 * rows, and its partner makes one call per row; the slots share no state.
 */
#include "DescriptionMarkup.h"
#include "DesktopEntry.h"
#include "DesktopExec.h"
#include "FreedesktopCategories.h"
#include "PinyinText.h"

#include <QProcess>
#include <QtTest>

// The text rules of the catalogue tool, as tables: AppStream description
// markup to plain text, freedesktop categories to the catalogue's, and a
// desktop entry's Exec= value to the command "打开" starts.
class TestCatalogueText final : public QObject
{
    Q_OBJECT

private slots:
    void markupToText_data();
    void markupToText();
    void categoryTable_data();
    void categoryTable();
    void execToCommand_data();
    void execToCommand();
    void execFromADesktopEntryFile();
    void pinyinOfText_data();
    void pinyinOfText();
};

void TestCatalogueText::markupToText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("text");
    // Runs of blanks and line breaks inside a paragraph fold to one space; paragraphs are parted
    // by a blank line.
    QTest::newRow("paragraphs") << "<p>First  one\n  wrapped.</p>\n<p>Second.</p>" << "First one wrapped.\n\nSecond.";
    QTest::newRow("bullet list after a paragraph")
        << "<p>Features:</p><ul><li>fast</li><li>small</li></ul><p>End.</p>"
        << QString::fromUtf8("Features:\n\n• fast\n• small\n\nEnd.");
    // Ordered items are numbered from 1 as "N. ".
    QTest::newRow("numbered list") << "<ol><li>one</li><li>two</li><li>three</li></ol>" << "1. one\n2. two\n3. three";
    QTest::newRow("two lists stay apart") << "<ul><li>a</li></ul><ol><li>b</li></ol>"
                                          << QString::fromUtf8("• a\n\n1. b");
    // The numeric reference &#20013; is decoded to its character like the named entities.
    QTest::newRow("entities") << "<p>Tom &amp; Jerry &lt;3 &quot;x&quot; &#20013;</p>"
                              << QString::fromUtf8("Tom & Jerry <3 \"x\" 中");
    QTest::newRow("inline markup keeps its text") << "<p>An <em>advanced</em> <code>x &gt; y</code> editor</p>"
                                                  << "An advanced x > y editor";
    // Escaped tags come out as literal text, not removed.
    QTest::newRow("script is text") << "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>" << "<script>alert(1)</script>";
    // Unknown elements lose their tags but keep their content.
    QTest::newRow("unknown element keeps its text") << "<p>a <b>b</b> <script>c</script></p>" << "a b c";
    // The mismatched close tag breaks the markup; the text read up to the break, including "cut
    // here", is kept.
    QTest::newRow("broken markup keeps what came before") << "<p>kept</p><p>cut <em>here</p>" << "kept\n\ncut here";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("bare text") << "just text" << "just text";
}

void TestCatalogueText::markupToText()
{
    QFETCH(QString, markup);
    QTEST(DescriptionMarkup::toPlainText(markup), "text");
}

void TestCatalogueText::categoryTable_data()
{
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<qint64>("category");
    QTest::newRow("graphics") << QStringList{"Graphics", "2DGraphics", "RasterGraphics"} << qint64(5);
    QTest::newRow("player") << QStringList{"AudioVideo", "Player"} << qint64(6);
    QTest::newRow("audio only") << QStringList{"Audio"} << qint64(6);
    QTest::newRow("browser") << QStringList{"Network", "WebBrowser"} << qint64(3);
    // Email with Office and Network gives 3, the same number as the browser row.
    QTest::newRow("mail client that lists Office") << QStringList{"Office", "Network", "Email"} << qint64(3);
    QTest::newRow("office suite") << QStringList{"Office", "WordProcessor"} << qint64(4);
    QTest::newRow("text editor under utilities") << QStringList{"Utility", "TextEditor"} << qint64(4);
    // Development outranks TextEditor here, giving 2.
    QTest::newRow("IDE that edits text is development") << QStringList{"Development", "IDE", "TextEditor"}
                                                         << qint64(2);
    // Game outranks Education, giving 7.
    QTest::newRow("educational game is a game") << QStringList{"Education", "Game", "LogicGame"} << qint64(7);
    QTest::newRow("science") << QStringList{"Science", "Astronomy"} << qint64(8);
    QTest::newRow("settings") << QStringList{"Settings", "DesktopSettings"} << qint64(9);
    QTest::newRow("system") << QStringList{"System", "Monitor"} << qint64(1);
    // Database outranks Utility, giving 10.
    QTest::newRow("database before utility") << QStringList{"Utility", "Database"} << qint64(10);
    QTest::newRow("no main category: the section decides") << QStringList{"GTK", "Qt"} << qint64(0);
    QTest::newRow("none") << QStringList() << qint64(0);
    // Matching is case-sensitive, so lower-case "graphics" gives 0.
    QTest::newRow("case matters as in the menu spec") << QStringList{"graphics"} << qint64(0);
}

void TestCatalogueText::categoryTable()
{
    QFETCH(QStringList, categories);
    QTEST(FreedesktopCategories::categoryOf(categories), "category");
}

void TestCatalogueText::execToCommand_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("arguments"); // empty: refused
    QTest::newRow("bare program") << "gimp" << QStringList{"gimp"};
    QTest::newRow("field codes removed") << "gimp-2.10 %U" << QStringList{"gimp-2.10"};
    // Each listed field code is removed wherever it stands; -x is kept.
    QTest::newRow("every dropped code") << "app %f %F %u %U %d %D %n %N %i %c %k %v %m -x" << QStringList{"app", "-x"};
    // A code inside an argument is stripped, leaving "--file=".
    QTest::newRow("code inside an argument") << "app --file=%f" << QStringList{"app", "--file="};
    // %% becomes a single %.
    QTest::newRow("literal percent") << "app --rate=50%%" << QStringList{"app", "--rate=50%"};
    QTest::newRow("absolute program with options") << "/usr/bin/app -n --new-window"
                                                   << QStringList{"/usr/bin/app", "-n", "--new-window"};
    QTest::newRow("quoted argument with blanks") << "app \"two words\" plain"
                                                 << QStringList{"app", "two words", "plain"};
    QTest::newRow("escapes inside quotes") << "app \"a\\$b\\`c\\\\d\"" << QStringList{"app", "a$b`c\\d"};
    QTest::newRow("quoted program path with a blank") << "\"/opt/My App/run\" --go"
                                                      << QStringList{"/opt/My App/run", "--go"};
    QTest::newRow("env assignments") << "env LANG=C app" << QStringList{"env", "LANG=C", "app"};
    QTest::newRow("several blanks") << "  app    -a  " << QStringList{"app", "-a"};
    // From here on every row expects refusal: an empty list from arguments and an empty string
    // from commandLine.
    QTest::newRow("unterminated quote") << "app \"open" << QStringList();
    // Shell operators and substitutions are refused as a whole rather than stripped.
    QTest::newRow("shell operator") << "app; rm -rf ~" << QStringList();
    QTest::newRow("pipe") << "app | sh" << QStringList();
    QTest::newRow("command substitution") << "app $(id)" << QStringList();
    QTest::newRow("backtick") << "app `id`" << QStringList();
    QTest::newRow("redirection") << "app > /tmp/x" << QStringList();
    QTest::newRow("single quotes are reserved") << "sh -c 'id'" << QStringList();
    QTest::newRow("unknown field code") << "app %z" << QStringList();
    // A % at the end has no code letter after it.
    QTest::newRow("lone percent at the end") << "app 50%" << QStringList();
    // \n is not among the accepted escapes inside quotes.
    QTest::newRow("bad escape in quotes") << "app \"a\\nb\"" << QStringList();
    QTest::newRow("control character") << QString("app\x01 -x") << QStringList();
    QTest::newRow("line break") << "app\nrm -rf /" << QStringList();
    QTest::newRow("tab") << "app\t-x" << QStringList();
    QTest::newRow("double quote inside an argument") << "app \"say \\\"hi\\\"\"" << QStringList();
    QTest::newRow("empty quoted argument") << "app \"\"" << QStringList();
    // A program path with a slash must be absolute; a bare name is accepted.
    QTest::newRow("relative program path") << "bin/app" << QStringList();
    QTest::newRow("program that is an option") << "-app" << QStringList();
    // Removing the codes leaves no program.
    QTest::newRow("only field codes") << "%U %f" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void TestCatalogueText::execToCommand()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, arguments);
    QCOMPARE(DesktopExec::arguments(exec), arguments);
    const QString command = DesktopExec::commandLine(exec);
    // commandLine is empty exactly when arguments refuses the value.
    QCOMPARE(command.isEmpty(), arguments.isEmpty());
    // The program takes the command apart with QProcess::splitCommand and
    // must get the same arguments back.
    QCOMPARE(QProcess::splitCommand(command), arguments);
}

void TestCatalogueText::execFromADesktopEntryFile()
{
    // The string escapes of the file (\s, \\) come off before the quoting.
    const DesktopEntry entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\n"
                                                   "Exec=\"/opt/a\\sb/run\" \"x\\\\\\\\y\" %F\n"
                                                   "Exec[de]=other\nTerminal=false\n"
                                                   "[Desktop Action new]\nExec=not-this\n");
    // The file holds four backslashes between x and y: the file unescaping leaves two, the quoting
    // leaves one. \s turns into a blank, Exec[de] and the action's Exec are ignored, and %F is
    // dropped.
    QCOMPARE(DesktopExec::arguments(entry.exec()), (QStringList{"/opt/a b/run", "x\\y"}));
    QVERIFY(!entry.runsInTerminal());
    // Terminal=true alone is enough, with no Type or Exec.
    QVERIFY(DesktopEntry::parse("[Desktop Entry]\nTerminal=true\n").runsInTerminal());
}

void TestCatalogueText::pinyinOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("syllables");
    QTest::addColumn<QString>("initials");
    QTest::newRow("browser") << "浏览器" << "liulanqi" << "llq";
    QTest::newRow("Latin letters and digits stay, blanks go")
        << "GNU 图像处理程序 2" << "gnutuxiangchulichengxu2" << "gnutxclcx2";
    // Full-width punctuation is dropped like blanks.
    QTest::newRow("punctuation goes") << "音乐，播放器！" << "yinlebofangqi" << "ylbfq";
    // Text with no Chinese gives empty forms, although Latin letters are kept when they appear
    // beside Chinese.
    QTest::newRow("no Chinese: nothing") << "Firefox Web Browser" << "" << "";
    QTest::newRow("other scripts: nothing") << "Écoute ℃ です" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
    // Read character by character with ICU's most common reading: these
    // polyphonic words come out wrong (yinhang, yinyue, chongqing).
    QTest::newRow("polyphonic: bank") << "银行" << "yinxing" << "yx";
    QTest::newRow("polyphonic: music") << "音乐" << "yinle" << "yl";
    QTest::newRow("polyphonic: Chongqing") << "重庆" << "zhongqing" << "zq";
}

void TestCatalogueText::pinyinOfText()
{
    QFETCH(QString, text);
    // A new PinyinText for each row, so no row depends on another.
    PinyinText pinyin;
    const PinyinText::Forms forms = pinyin.of(text);
    QTEST(forms.syllables, "syllables");
    QTEST(forms.initials, "initials");
}

QTEST_GUILESS_MAIN(TestCatalogueText)
#include "test_catalogue_text.moc"
