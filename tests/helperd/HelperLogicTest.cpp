// The helper's rules that need no bus: the disk serial rule, the choice of
// source list and the all-or-nothing list replacement.

#include "AtomicFile.h"
#include "DiskSerial.h"
#include "HelperCommand.h"
#include "LogExcerpt.h"
#include "ScriptRunner.h"
#include "SourceLineRules.h"
#include "SourceListWriter.h"
#include "WaitingChecks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Returns "<missing>" if the file cannot be opened, so a comparison fails visibly instead of
// matching empty expected content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True only if every byte was written. Opening WriteOnly truncates any earlier content.
bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Includes hidden and system entries, so a temporary file left behind by AtomicFile::replace would
// show up in the listing.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
} // namespace

// Table-driven checks of the helper's logic, each _data slot feeding the slot of the same name.
// Some tests use the machine: acceptedSourceLinesParseWithApt runs apt-cache, trustedScriptFiles
// runs /bin/sh setups including chown to uid 65534, and shortWriteFailsAndKeepsTheOldList lowers
// this process's file size limit for one call.
class HelperLogicTest final : public QObject
{
    Q_OBJECT

private slots:
    void logExcerptOfLongArguments_data();
    void logExcerptOfLongArguments();
    void waitingChecksPerUser_data();
    void waitingChecksPerUser();
    void serialNumberRule_data();
    void serialNumberRule();
    void serialOfMissingDevice_data();
    void serialOfMissingDevice();

    void targetList_data();
    void targetList();

    void sourceLinesFollowTheWorkersRules_data();
    void sourceLinesFollowTheWorkersRules();
    void acceptedSourceLinesParseWithApt();
    void sourceListTexts_data();
    void sourceListTexts();
    void commandForms_data();
    void commandForms();
    void trustedScriptFiles_data();
    void trustedScriptFiles();

    void replaceWritesExactContent_data();
    void replaceWritesExactContent();
    void replaceSwapsALinkNotItsTarget();
    void shortWriteFailsAndKeepsTheOldList();
    void failedNetworkWriteKeepsTheLocalList();
};

// The rule these rows show: a field beginning with upper-case "VB" that holds a dash anywhere
// gives an empty serial. Any other field is returned as it is, padding on either side kept, up to
// the first zero byte. An all-zero field gives an empty serial.
void HelperLogicTest::serialNumberRule_data()
{
    QTest::addColumn<QByteArray>("field"); // the 20 bytes from the drive
    QTest::addColumn<QByteArray>("serial");
    QTest::newRow("VirtualBox disk with dash") << QByteArray("VB1a2b3c4d-5e6f7a8b ", 20) << QByteArray();
    QTest::newRow("VB with dash at the end") << QByteArray("VBXXXXXXXXXXXXXXXXX-", 20) << QByteArray();
    QTest::newRow("VB without dash, padded") << QByteArray("VB12345678          ", 20)
                                             << QByteArray("VB12345678          ");
    QTest::newRow("real disk, leading padding") << QByteArray("     WD-WCC4N1234567", 20)
                                                << QByteArray("     WD-WCC4N1234567");
    QTest::newRow("dash but not VB") << QByteArray("S3Z-1234            ", 20)
                                     << QByteArray("S3Z-1234            ");
    QTest::newRow("lower-case vb") << QByteArray("vb-1234             ", 20)
                                   << QByteArray("vb-1234             ");
    // The explicit size keeps the bytes after the zero, so the cut is made by fromIdentityField
    // itself, and the dash after the zero is never seen.
    QTest::newRow("ends at a zero byte") << QByteArray("ABC\0-xyz            ", 20) << QByteArray("ABC");
    QTest::newRow("empty field") << QByteArray(20, '\0') << QByteArray();
}

void HelperLogicTest::serialNumberRule()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, serial);
    // Guards against a row literal of the wrong length, since fromIdentityField is always given
    // 20.
    QCOMPARE(field.size(), 20);
    const std::string reply = DiskSerial::fromIdentityField(
        reinterpret_cast<const unsigned char *>(field.constData()), 20);
    QCOMPARE(QByteArray::fromStdString(reply), serial);
}

// Both rows expect an empty serial: a path that does not exist, and a 512-byte regular file that
// is not a disk.
void HelperLogicTest::serialOfMissingDevice_data()
{
    QTest::addColumn<bool>("createFile");
    QTest::newRow("no such device") << false;
    QTest::newRow("a plain file, not a disk") << true;
}

void HelperLogicTest::serialOfMissingDevice()
{
    QFETCH(bool, createFile);
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("sda"));
    if (createFile)
        QVERIFY(writeAll(device, QByteArray(512, 'x')));
    QCOMPARE(DiskSerial::read(QFile::encodeName(device).toStdString()), std::string());
}

void HelperLogicTest::targetList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("local");
    QTest::newRow("media") << QByteArray("deb file:///media/usb0/ ./") << true;
    QTest::newRow("usr") << QByteArray("deb file:///usr/share/repo ./") << true;
    QTest::newRow("run media") << QByteArray("deb file:///run/media/user/STICK softcenter/") << true;
    QTest::newRow("run elsewhere") << QByteArray("deb file:///run/user/0/x ./") << false;
    QTest::newRow("anywhere in the text") << QByteArray("#x\n\ndeb [a=b] file:///media/c ./") << true;
    QTest::newRow("http") << QByteArray("deb http://a/ b c") << false;
    QTest::newRow("other local folder") << QByteArray("deb file:///srv/repo ./") << false;
    QTest::newRow("two slashes only") << QByteArray("deb file://media/x ./") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void HelperLogicTest::targetList()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, local);
    // The paths are only compared here; targetFor touches no file.
    const SourceListWriter writer({"/lists/network.list", "/lists/local.list"});
    QCOMPARE(SourceListWriter::isLocalSource(text.toStdString()), local);
    QCOMPARE(writer.targetFor(text.toStdString()),
             std::string(local ? "/lists/local.list" : "/lists/network.list"));
}

// Rows cover a new file, shrinking a 10000-byte file to one byte, empty content, bytes including
// zero and 0xff, and 4 MiB.
void HelperLogicTest::replaceWritesExactContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("existedBefore");
    QTest::newRow("new file") << QByteArray("deb http://a/ b c\n") << false;
    QTest::newRow("over a longer file") << QByteArray("x") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("binary bytes") << QByteArray("\xff\xfe\x00\x01\n", 5) << true;
    QTest::newRow("4 MiB") << QByteArray(4 * 1024 * 1024, 'z') << true;
}

void HelperLogicTest::replaceWritesExactContent()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, existedBefore);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.list"));
    if (existedBefore)
        QVERIFY(writeAll(path, QByteArray(10000, 'o')));
    // Afterwards the folder must hold only a.list, so no temporary file is left beside it.
    QVERIFY(AtomicFile::replace(QFile::encodeName(path).toStdString(),
                                content.toStdString(), 0644));
    QCOMPARE(readAll(path), content);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("a.list")});
}

// Both list paths are links to victim before the write. The network text has to end up in a
// regular file at list, while victim keeps "precious".
void HelperLogicTest::replaceSwapsALinkNotItsTarget()
{
    // A link planted where a list belongs is replaced; the file it points at
    // is never written.
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    const QString list = dir.filePath(QStringLiteral("lists/network.list"));
    const QString local = dir.filePath(QStringLiteral("lists/local.list"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("lists")));
    QVERIFY(writeAll(victim, "precious"));
    QVERIFY(QFile::link(victim, list));
    QVERIFY(QFile::link(victim, local));

    const SourceListWriter writer({QFile::encodeName(list).toStdString(),
                                   QFile::encodeName(local).toStdString()});
    QVERIFY(writer.write("deb http://a/ b c\n"));
    QCOMPARE(readAll(victim), QByteArray("precious"));
    QVERIFY(!QFileInfo(list).isSymLink());
    QCOMPARE(readAll(list), QByteArray("deb http://a/ b c\n"));
}

// The 4096-byte soft limit is restored, together with the signal handler, before any check runs. A
// failing QVERIFY returns at once and would otherwise leave the limit on for later tests.
void HelperLogicTest::shortWriteFailsAndKeepsTheOldList()
{
    // A file size limit makes write() stop short, as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("network.list"));
    QVERIFY(writeAll(path, "old content\n"));

    struct rlimit previous;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ keeps the process alive when the limit is crossed. The write then reports
    // failure, and replace has to notice it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = AtomicFile::replace(QFile::encodeName(path).toStdString(),
                                             std::string(100000, 'n'), 0644);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QCOMPARE(readAll(path), QByteArray("old content\n"));
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("network.list")});
}

// The network path lies under gone/, a folder that does not exist, so the network write fails. The
// local list, which was not the target, must keep its content.
void HelperLogicTest::failedNetworkWriteKeepsTheLocalList()
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("local.list"));
    QVERIFY(writeAll(local, "deb file:///media/a/ ./\n"));
    const SourceListWriter writer({QFile::encodeName(dir.filePath(QStringLiteral("gone/network.list"))).toStdString(),
                                   QFile::encodeName(local).toStdString()});
    QVERIFY(!writer.write("deb http://a/ b c\n"));
    QCOMPARE(readAll(local), QByteArray("deb file:///media/a/ ./\n"));
}

// WaitingChecks(2) gives each user two outstanding checks. For example, "+1 +1 +1" grants twice,
// refuses the third and leaves user 1 at 2. granted has one entry per "+" step only.
void HelperLogicTest::waitingChecksPerUser_data()
{
    // Steps: "+U" acquires for user U (expect `granted`), "-U" releases.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("granted");
    QTest::addColumn<QList<int>>("waitingAfter"); // of users 1 and 2 at the end
    QTest::newRow("share of one user")
        << QStringList{"+1", "+1", "+1"} << QList<bool>{true, true, false} << QList<int>{2, 0};
    QTest::newRow("full share does not touch another user")
        << QStringList{"+1", "+1", "+2", "+2", "+1"} << QList<bool>{true, true, true, true, false}
        << QList<int>{2, 2};
    QTest::newRow("release frees the share")
        << QStringList{"+1", "+1", "-1", "+1"} << QList<bool>{true, true, true} << QList<int>{2, 0};
    QTest::newRow("release without a check is a no-op")
        << QStringList{"-1", "-2", "+1"} << QList<bool>{true} << QList<int>{1, 0};
}

void HelperLogicTest::waitingChecksPerUser()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, granted);
    QFETCH(QList<int>, waitingAfter);
    WaitingChecks checks(2);
    QList<bool> seen;
    for (const QString &step : steps) {
        // The user id is everything after the sign, so "+12" would mean user 12.
        const uid_t user = step.mid(1).toUInt();
        if (step.startsWith(QLatin1Char('+')))
            seen << checks.tryAcquire(user);
        else
            checks.release(user);
    }
    QCOMPARE(seen, granted);
    QCOMPARE(checks.waiting(1), waitingAfter.at(0));
    QCOMPARE(checks.waiting(2), waitingAfter.at(1));
}

// With limit 8, text of up to 8 bytes is returned unchanged. Longer text is cut to at most 8
// bytes, moved back so no UTF-8 sequence is split, and followed by "... (N bytes)" with the full
// length. For the 12-byte row, byte 8 falls inside the first three-byte character, so the cut
// lands at 6. For the 9-byte row, the first 8 bytes end after "xyz".
void HelperLogicTest::logExcerptOfLongArguments_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("excerpt");
    QTest::newRow("short") << QByteArray("deb a b") << QByteArray("deb a b");
    QTest::newRow("exactly the limit") << QByteArray(8, 'x') << QByteArray(8, 'x');
    QTest::newRow("long ASCII") << QByteArray(20, 'x') << QByteArray("xxxxxxxx... (20 bytes)");
    // "软" is three bytes: the cut backs off to the character before it.
    QTest::newRow("cut inside a character")
        << QByteArray("abcdef\xe8\xbd\xaf\xe8\xbd\xaf") << QByteArray("abcdef... (12 bytes)");
    QTest::newRow("cut after a whole character")
        << QByteArray("ab\xe8\xbd\xafxyzw") << QByteArray("ab\xe8\xbd\xafxyz... (9 bytes)");
}

void HelperLogicTest::logExcerptOfLongArguments()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, excerpt);
    QCOMPARE(QByteArray::fromStdString(logExcerpt(text.toStdString(), 8)), excerpt);
}

namespace {

// The table the worker's rules answer as well (tests/worker).
QList<QPair<QByteArray, QString>> sourceLineTable()
{
    QFile file(QStringLiteral(SWC_TEST_SUPPORT_DIR "/source_lines.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QPair<QByteArray, QString>> cases;
    for (const QJsonValue &row : QJsonDocument::fromJson(file.readAll()).object().value("cases").toArray()) {
        // The lines are the helper's bytes: characters up to U+00FF as one byte each.
        cases.append({row.toArray().at(0).toString().toLatin1(), row.toArray().at(1).toString()});
    }
    cases.append({"deb http://host/" + QByteArray(1001, 'a') + " ./", QStringLiteral("invalid repository line")});
    cases.append({"deb http://host/" + QByteArray(900, 'a') + " ./", QString()});
    return cases;
}

} // namespace

void HelperLogicTest::sourceLinesFollowTheWorkersRules_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error"); // empty: accepted
    const QList<QPair<QByteArray, QString>> cases = sourceLineTable();
    QVERIFY(cases.size() > 40);
    // Row names are cut to 80 bytes, since the long lines would make unwieldy test names.
    for (const auto &entry : cases)
        QTest::newRow(entry.first.left(80).constData()) << entry.first << entry.second;
}

void HelperLogicTest::sourceLinesFollowTheWorkersRules()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    // lineError returns null for an accepted line, which becomes an empty string to match the
    // table's empty error.
    const char *found = SourceLineRules::lineError(line.toStdString());
    QCOMPARE(QString::fromLatin1(found ? found : ""), error);
}

// Builds a private APT tree: an empty sources.list, a parts folder holding every accepted line,
// lists and cache folders, and an apt.conf that points APT's directories at them. APT_CONFIG makes
// apt-cache read that file, and the empty pkgcache settings keep it from writing a binary cache.
void HelperLogicTest::acceptedSourceLinesParseWithApt()
{
    // Whatever the rules take, APT reads: a list of every accepted line
    // parses with apt-cache (no download; file: folders need not exist).
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir().mkpath(root.filePath("parts")) && QDir().mkpath(root.filePath("lists/partial"))
            && QDir().mkpath(root.filePath("cache/archives/partial")));
    QFile(root.filePath("sources.list")).open(QIODevice::WriteOnly);
    QByteArray list;
    int accepted = 0;
    for (const auto &entry : sourceLineTable()) {
        if (SourceLineRules::lineError(entry.first.toStdString()) == nullptr) {
            list += entry.first + '\n';
            ++accepted;
        }
    }
    QVERIFY(accepted > 10);
    // The joined lines, each ending in a newline, also have to pass textError as a whole text.
    QVERIFY(SourceLineRules::textError(list.toStdString()) == nullptr);
    QFile parts(root.filePath("parts/all.list"));
    QVERIFY(parts.open(QIODevice::WriteOnly) && parts.write(list) == list.size());
    parts.close();
    QFile config(root.filePath("apt.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("Dir::Etc::SourceList \"%1/sources.list\";\nDir::Etc::SourceParts \"%1/parts\";\n"
                                "Dir::State::Lists \"%1/lists\";\nDir::Cache \"%1/cache\";\n"
                                "Dir::Cache::pkgcache \"\";\nDir::Cache::srcpkgcache \"\";\n")
                     .arg(root.path())
                     .toUtf8());
    config.close();
    QProcess apt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APT_CONFIG", config.fileName());
    apt.setProcessEnvironment(env);
    apt.start("apt-cache", {"policy"});
    QVERIFY(apt.waitForFinished(60000));
    const QByteArray errors = apt.readAllStandardError();
    // Exit code 0 alone is not enough, because apt-cache reports problems as "E:" lines on stderr.
    QVERIFY2(apt.exitCode() == 0 && !errors.contains("E:"), errors.constData());

    // The same folder shows that APT does not read what the rules refuse.
    QVERIFY(parts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Reuses the same apt.conf and process with a line holding '#' in a file: path. apt-cache must
    // report "Malformed entry" for it.
    parts.write("deb file:///media/u/REPO#1 softcenter/\n");
    parts.close();
    apt.start("apt-cache", {"policy"});
    QVERIFY(apt.waitForFinished(60000));
    QVERIFY(apt.readAllStandardError().contains("Malformed entry"));
}

// Empty text and newline-separated entries with empty lines around them pass. Comments, CR, a zero
// byte, a line of spaces and options on a later line are refused, so every line is checked, not
// only the first.
void HelperLogicTest::sourceListTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("one line with newline") << QByteArray("deb http://a/ b c\n") << true;
    QTest::newRow("blank lines around") << QByteArray("\ndeb http://a/ b c\n\n") << true;
    QTest::newRow("two lines") << QByteArray("deb http://a/ b c\ndeb file:///media/x softcenter/") << true;
    QTest::newRow("second line with options") << QByteArray("deb http://a/ b c\ndeb [trusted=yes] http://a/ b c")
                                              << false;
    QTest::newRow("comment") << QByteArray("# x\ndeb http://a/ b c\n") << false;
    QTest::newRow("CR LF") << QByteArray("deb http://a/ b c\r\n") << false;
    // The explicit length 19 keeps the zero byte and the "x" after it.
    QTest::newRow("zero byte") << QByteArray("deb http://a/ b c\0x", 19) << false;
    QTest::newRow("blank line of spaces") << QByteArray("deb http://a/ b c\n \n") << false;
}

void HelperLogicTest::sourceListTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QCOMPARE(SourceLineRules::textError(text.toStdString()) == nullptr, accepted);
}

// Accepted forms run sh on an absolute path, with optional single-quoted words, and scriptName is
// the file's base name. init.sh gets its own folder as its only argument ("/opt/sw/init.sh" gives
// "/opt/sw", "/init.sh" gives "/"). removeAptlist.sh takes no arguments, shortcut.sh takes four
// and rmshortcut.sh three.
void HelperLogicTest::commandForms_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("script"); // empty: refused
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("init") << QByteArray("sh '/opt/sw/init.sh'") << "init.sh" << QStringList{"/opt/sw"};
    QTest::newRow("init, unquoted") << QByteArray("sh /opt/sw/init.sh") << "init.sh" << QStringList{"/opt/sw"};
    // The shell form '\'' closes the quote, adds a literal quote and reopens, so the folder parses
    // as /opt/it's.
    QTest::newRow("init, quote in the folder") << QByteArray("sh '/opt/it'\\''s/init.sh'") << "init.sh"
                                               << QStringList{"/opt/it's"};
    QTest::newRow("init, UTF-8 folder") << QByteArray("sh '/opt/\xe8\xbd\xaf\xe4\xbb\xb6/init.sh'") << "init.sh"
                                        << QStringList{QString::fromUtf8("/opt/软件")};
    QTest::newRow("init at /") << QByteArray("sh '/init.sh'") << "init.sh" << QStringList{"/"};
    QTest::newRow("list removal") << QByteArray("sh '/opt/sw/removeAptlist.sh'") << "removeAptlist.sh" << QStringList();
    QTest::newRow("list removal, blanks") << QByteArray("  sh   '/o p t/removeAptlist.sh'  ") << "removeAptlist.sh"
                                          << QStringList();
    QTest::newRow("shortcut")
        << QByteArray("sh '/d/shortcut.sh' 'u' 'a b.desktop' '/usr/share/applications/a b.desktop' '/home/u/Desktop'")
        << "shortcut.sh" << QStringList{"u", "a b.desktop", "/usr/share/applications/a b.desktop", "/home/u/Desktop"};
    QTest::newRow("shortcut removal") << QByteArray("sh '/d/rmshortcut.sh' 'u' 'a.desktop' '/home/u/Desktop'")
                                      << "rmshortcut.sh" << QStringList{"u", "a.desktop", "/home/u/Desktop"};
    // Each line must be refused with a reason. The line itself is the row name, and the empty line
    // gives an empty name.
    const QList<QByteArray> refused{
        "", "sh", "id > /tmp/x", "sh '/d/init.sh';id", "sh '/d/init.sh'|id", "sh '/d/init.sh' &",
        "sh \"/d/init.sh\"", "sh /d/$(id)/init.sh", "sh /d/`id`/init.sh", "sh '/d/init.sh",
        "sh '/d/init.sh'\nid", "sh\t/d/init.sh", "sh /d/init.sh\\ x", "sh /d/init.sh #",
        "sh '/d/../init.sh'", "sh 'd/init.sh'", "sh 'init.sh'", "sh '/d/init.sh' ''",
        "sh '/d/removeAptlist.sh' -x", "bash '/d/init.sh'", "sh '/d/other.sh'",
        "sh '/d/shortcut.sh' 'u' 'a.desktop' '/x/b.desktop' '/home/u/Desktop'",
        "sh '/d/shortcut.sh' 'u' 'a.desktop' 'a.desktop' '/home/u/Desktop'",
        "sh '/d/shortcut.sh' 'u' 'a.desktop' '/x/../a.desktop' '/home/u/Desktop'",
        "sh '/d/shortcut.sh' 'u' 'a.txt' '/x/a.txt' '/home/u/Desktop'",
        "sh '/d/shortcut.sh' 'u' 'a.desktop' '/x/a.desktop'",
        "sh '/d/rmshortcut.sh' 'u' '.desktop' '/home/u/Desktop'",
        "sh '/d/rmshortcut.sh' 'u' '.a.desktop' '/home/u/Desktop'",
        "sh '/d/rmshortcut.sh' 'u' 'x/a.desktop' '/home/u/Desktop'",
        "sh '/d/rmshortcut.sh' '-u' 'a.desktop' '/home/u/Desktop'",
        "sh '/d/rmshortcut.sh' 'u u' 'a.desktop' '/home/u/Desktop'",
        "sh '/d/rmshortcut.sh' 'u' 'a.desktop' 'Desktop'",
        "sh '/d/rmshortcut.sh' 'u' 'a.desktop' '/home/u/./Desktop'",
        "sh '/d/rmshortcut.sh' 'u' 'a\x01.desktop' '/home/u/Desktop'",
        "sh '/d/rmshortcut.sh' 'u' 'a\x7f.desktop' '/home/u/Desktop'",
    };
    for (const QByteArray &line : refused)
        QTest::newRow(line.constData()) << line << QString() << QStringList();
    // Well formed apart from its 5000-byte folder name, so only the length causes the refusal.
    QTest::newRow("overlong argument") << "sh '/" + QByteArray(5000, 'x') + "/init.sh'" << QString() << QStringList();
}

void HelperLogicTest::commandForms()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    HelperCommand command;
    std::string reason;
    // On refusal, reason has to be non-empty; command is read only on success.
    const bool accepted = HelperCommand::parse(line.toStdString(), &command, &reason);
    QCOMPARE(accepted, !script.isEmpty());
    if (!accepted) {
        QVERIFY(!reason.empty());
        return;
    }
    QCOMPARE(QString::fromLatin1(command.scriptName()), script);
    QStringList parsed;
    for (const std::string &argument : command.arguments)
        parsed << QString::fromStdString(argument);
    QCOMPARE(parsed, arguments);
}

// The setup ":" is the shell's no-op, for the base case. The sticky folder writable by all is
// accepted, because the sticky bit stops other users from renaming or deleting S.
void HelperLogicTest::trustedScriptFiles_data()
{
    // Shell commands run beside a fresh folder F (ours, mode 755) that holds
    // the script F/S (ours, mode 644).
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("our folder and file") << ":" << true;
    QTest::newRow("file writable by the group") << "chmod 664 F/S" << false;
    QTest::newRow("file writable by all") << "chmod 646 F/S" << false;
    QTest::newRow("folder writable by all") << "chmod 777 F" << false;
    QTest::newRow("folder writable by all, sticky") << "chmod 1777 F" << true;
    QTest::newRow("file is a link") << "mv F/S F/S.real && ln -s S.real F/S" << false;
    QTest::newRow("folder is a link") << "mv F G && ln -s G F" << false;
    QTest::newRow("missing file") << "rm F/S" << false;
    QTest::newRow("file is a fifo") << "rm F/S && mkfifo F/S" << false;
    // chown to another user usually needs privilege. If the setup command fails, the QVERIFY on
    // the shell fails this row.
    QTest::newRow("file of another user") << "chown 65534 F/S" << false;
    QTest::newRow("folder of another user") << "chown 65534 F" << false;
}

void HelperLogicTest::trustedScriptFiles()
{
    QFETCH(QString, setup);
    QFETCH(bool, trusted);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("F"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                              | QFile::ExeOther));
    QVERIFY(writeAll(folder + QStringLiteral("/S"), "exit 0\n"));
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/S"), QFile::ReadOwner | QFile::WriteOwner
                                                                     | QFile::ReadGroup | QFile::ReadOther));
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), setup});
    QVERIFY(shell.waitForFinished(5000) && shell.exitCode() == 0);
    std::string reason;
    // The owner passed in is geteuid(), so files made by this test count as owned. reason has to
    // be empty exactly when the file is accepted.
    const bool found = ScriptRunner::isTrustedFile(QFile::encodeName(folder + QStringLiteral("/S")).toStdString(),
                                                   ::geteuid(), &reason);
    QVERIFY2(found == trusted, reason.c_str());
    QCOMPARE(reason.empty(), trusted);
}

QTEST_GUILESS_MAIN(HelperLogicTest)
#include "HelperLogicTest.moc"
