/*
 * Drives app_data_unpack.sh against a temporary program folder that init fills with two
 * SQLite-headed databases, init.sh and two package icons. Each test packs members into a gzip tar
 * with makeArchive, may damage the result, runs the script with the folder and the archive name,
 * and compares every file with its old or new bytes. softcenterdbs.tar.gz carries the catalogue
 * databases, and images.tar.gz the icons that land under data/images. Exit 0 means success, 1 a
 * missing or rejected archive, and 2 bad arguments. Every case must leave no .unpack.* entry
 * behind.
 */
#include "ScriptRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Members = QList<QPair<QString, QByteArray>>;

// app_data_unpack.sh replaces the catalogue databases or the package icons
// from a downloaded archive, and leaves everything as it was when the
// archive is broken.
class UnpackScriptTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void catalogueArchive_data();
    void catalogueArchive();
    void imageArchive_data();
    void imageArchive();
    void badArguments_data();
    void badArguments();

private:
    // Ways makeArchive alters the packed bytes after tar runs: Truncated keeps the first half,
    // ServerFail replaces them with the four bytes "fail", and Empty leaves zero bytes.
    enum Damage { Intact, Truncated, ServerFail, Empty };

    static QByteArray database(const QByteArray &marker, int size);
    // Packs the members (names may carry folders or a "./" prefix) into
    // dir/archiveName. A member whose content starts with "->" becomes a
    // symbolic link to the rest of the content.
    bool makeArchive(const QString &archiveName, const Members &members, Damage damage);
    // The folder goes with a trailing slash and the archive by its bare name, the same form
    // badArguments builds from "DIR/".
    ScriptResult unpack(const QString &archiveName);
    // Lists names matching .unpack.* in the program folder, hidden ones included; an empty list
    // means the script left no such entry.
    QStringList leftoverTempFolders() const;
    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Contents written by init, compared again after archives that must be rejected.
    QByteArray m_old2;
    QByteArray m_old3;
};

// Registers Members so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Members)

QByteArray UnpackScriptTest::database(const QByteArray &marker, int size)
{
    // The 16 bytes include the terminating NUL, the standard SQLite file header. For example,
    // database("old catalogue", 60000) then appends "old catalogue16", "old catalogue31" and so
    // on, and left() cuts the result to exactly 60000 bytes.
    QByteArray content("SQLite format 3", 16);
    while (content.size() < size)
        content += marker + QByteArray::number(content.size());
    return content.left(size);
}

void UnpackScriptTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(copyScript(QStringLiteral("app_data_unpack.sh"), m_dir->path()));
    // The present files are larger than the new ones: a replacement must
    // leave nothing of them behind.
    m_old2 = database("old catalogue", 60000);
    m_old3 = database("old categories", 30000);
    QVERIFY(writeFile(path("softwarecenter2.db"), m_old2));
    QVERIFY(writeFile(path("softwarecenter3.db"), m_old3));
    QVERIFY(writeFile(path("init.sh"), "good init\n"));
    // pkgA's icon is changed by the archives and pkgC is added, while pkgB is never named and must
    // keep its bytes.
    QVERIFY(writeFile(path("data/images/pkgA/icon"), "old icon A"));
    QVERIFY(writeFile(path("data/images/pkgB/icon"), "old icon B"));
}

bool UnpackScriptTest::makeArchive(const QString &archiveName, const Members &members, Damage damage)
{
    // Members are packed from a folder one level down, so that a member
    // "../name" still stays inside the temporary folder.
    QTemporaryDir content;
    // The staging folder is removed when content leaves scope, after tar has read the members.
    const QString root = content.filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    QStringList names;
    for (const auto &member : members) {
        const QString file = root + QLatin1Char('/') + member.first;
        // The link text may be absolute or dangling, since only the link is written; its parent
        // folder is made first.
        if (member.second.startsWith("->")) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (!QFile::link(QString::fromUtf8(member.second.mid(2)), file))
                return false;
        } else if (!writeFile(file, member.second)) {
            return false;
        }
        // Names reach tar exactly as given, so "./" prefixes and "../" parts end up in the
        // archive.
        names << member.first;
    }
    const QString archive = path(archiveName);
    QProcess tar;
    tar.setWorkingDirectory(root);
    // -P keeps leading "/" and "../" in member names instead of stripping them; without -h, tar
    // stores a link as a link, not as its target.
    tar.start(QStringLiteral("tar"), QStringList{QStringLiteral("-czPf"), archive} + names);
    // A failed pack returns false, which fails the QVERIFY at the call.
    if (!tar.waitForFinished() || tar.exitCode() != 0)
        return false;
    QByteArray bytes = readFile(archive);
    switch (damage) {
    case Intact:
        break;
    case Truncated:
        // For example, a 1000-byte archive keeps its first 500 bytes, cutting the gzip stream
        // short.
        bytes.truncate(bytes.size() / 2);
        break;
    case ServerFail:
        bytes = "fail";
        break;
    case Empty:
        bytes.clear();
        break;
    }
    // The archive is rewritten in place; for Intact, the bytes are the same ones tar produced.
    return writeFile(archive, bytes);
}

ScriptResult UnpackScriptTest::unpack(const QString &archiveName)
{
    return runScript(QStringLiteral("/bin/sh"),
                     {path("app_data_unpack.sh"), m_dir->path() + QLatin1Char('/'), archiveName});
}

QStringList UnpackScriptTest::leftoverTempFolders() const
{
    return QDir(m_dir->path()).entryList({QStringLiteral(".unpack.*")},
                                         QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void UnpackScriptTest::catalogueArchive_data()
{
    QTest::addColumn<Members>("members");
    QTest::addColumn<int>("damage");
    QTest::addColumn<bool>("replaced2");
    QTest::addColumn<bool>("replaced3");

    const QByteArray new2 = database("new catalogue", 20000);
    const QByteArray new3 = database("new categories", 9000);
    const Members both{{"softwarecenter2.db", new2}, {"softwarecenter3.db", new3}};

    // replaced2 and replaced3 say which database must hold the new bytes; any database not marked
    // keeps its old ones.
    QTest::newRow("both databases") << both << int(Intact) << true << true;
    QTest::newRow("catalogue only") << Members{{"softwarecenter2.db", new2}} << int(Intact) << true << false;
    // A member named with "./" still counts as the database of that name.
    QTest::newRow("members with ./") << Members{{"./softwarecenter3.db", new3}} << int(Intact) << false << true;
    // Members other than the two databases are not extracted: init.sh keeps its content, and
    // data/config.xml never appears.
    QTest::newRow("stray members ignored")
        << Members{{"softwarecenter2.db", new2}, {"init.sh", "evil\n"}, {"data/config.xml", "evil"}}
        << int(Intact) << true << false;
    QTest::newRow("truncated download") << both << int(Truncated) << false << false;
    QTest::newRow("server said fail") << both << int(ServerFail) << false << false;
    QTest::newRow("empty download") << both << int(Empty) << false << false;
    // One bad member rejects the whole archive, so the valid softwarecenter2.db is not taken
    // either.
    QTest::newRow("one member not SQLite")
        << Members{{"softwarecenter2.db", new2}, {"softwarecenter3.db", "<html>error</html>"}}
        << int(Intact) << false << false;
    QTest::newRow("no catalogue member") << Members{{"init.sh", "evil\n"}} << int(Intact) << false << false;
    // A link member rejects the archive, and the database stays a regular file.
    QTest::newRow("database as a link")
        << Members{{"softwarecenter2.db", "->/etc/passwd"}} << int(Intact) << false << false;
}

void UnpackScriptTest::catalogueArchive()
{
    QFETCH(Members, members);
    QFETCH(int, damage);
    QFETCH(bool, replaced2);
    QFETCH(bool, replaced3);
    QVERIFY(makeArchive(QStringLiteral("softcenterdbs.tar.gz"), members, Damage(damage)));

    const ScriptResult result = unpack(QStringLiteral("softcenterdbs.tar.gz"));

    QVERIFY(result.finished);
    // The run counts as a success, with exit 0 and "unpacked" printed, whenever either database is
    // replaced.
    const bool success = replaced2 || replaced3;
    QCOMPARE(result.exitCode, success ? 0 : 1);
    QCOMPARE(result.out.contains("unpacked"), success);
    // Finds a member's content by suffix, so "./softwarecenter3.db" matches its plain name. It is
    // only needed for a database the row replaces, which that row always carries.
    const auto member = [&](const QString &name) {
        for (const auto &m : members)
            if (m.first.endsWith(name))
                return m.second;
        return QByteArray();
    };
    QCOMPARE(readFile(path("softwarecenter2.db")), replaced2 ? member("softwarecenter2.db") : m_old2);
    QCOMPARE(readFile(path("softwarecenter3.db")), replaced3 ? member("softwarecenter3.db") : m_old3);
    QVERIFY(!QFileInfo(path("softwarecenter2.db")).isSymLink());
    QCOMPARE(readFile(path("init.sh")), QByteArray("good init\n"));
    QVERIFY(!QFile::exists(path("data/config.xml")));
    QCOMPARE(leftoverTempFolders(), QStringList());
}

void UnpackScriptTest::imageArchive_data()
{
    QTest::addColumn<Members>("members");
    QTest::addColumn<int>("damage");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("iconA");
    QTest::addColumn<QByteArray>("iconC");

    // pkgA exists and is changed, and pkgC is new; both land under data/images/<package>/icon.
    const Members icons{{"pkgA/icon", "new icon A"}, {"pkgC/icon", "new icon C"}};
    QTest::newRow("new and changed icons") << icons << int(Intact) << 0
                                           << QByteArray("new icon A") << QByteArray("new icon C");
    QTest::newRow("members with ./") << Members{{"./pkgC/icon", "new icon C"}} << int(Intact) << 0
                                     << QByteArray("old icon A") << QByteArray("new icon C");
    // An empty expected iconC means pkgC/icon must not have been written.
    QTest::newRow("truncated download") << icons << int(Truncated) << 1
                                        << QByteArray("old icon A") << QByteArray();
    QTest::newRow("server said fail") << icons << int(ServerFail) << 1
                                      << QByteArray("old icon A") << QByteArray();
    // Unlike in the catalogue case, a link member is dropped on its own: the rest of the archive
    // is taken and the exit code is 0.
    QTest::newRow("links are not taken")
        << Members{{"pkgA/icon", "->/etc/passwd"}, {"pkgC/icon", "new icon C"}} << int(Intact) << 0
        << QByteArray("old icon A") << QByteArray("new icon C");
    // A member naming a path above the archive root rejects the whole archive, so even pkgC is not
    // written.
    QTest::newRow("member climbing out")
        << Members{{"../escaped", "evil"}, {"pkgC/icon", "new icon C"}} << int(Intact) << 1
        << QByteArray("old icon A") << QByteArray();
}

void UnpackScriptTest::imageArchive()
{
    QFETCH(Members, members);
    QFETCH(int, damage);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, iconA);
    QFETCH(QByteArray, iconC);
    QVERIFY(makeArchive(QStringLiteral("images.tar.gz"), members, Damage(damage)));

    const ScriptResult result = unpack(QStringLiteral("images.tar.gz"));

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out.contains("unpacked"), exitCode == 0);
    QCOMPARE(readFile(path("data/images/pkgA/icon")), iconA);
    // pkgB is in no archive and keeps its icon, so icons are merged into data/images rather than
    // replacing the folder.
    QCOMPARE(readFile(path("data/images/pkgB/icon")), QByteArray("old icon B"));
    QCOMPARE(readFile(path("data/images/pkgC/icon")), iconC);
    QVERIFY(!QFileInfo(path("data/images/pkgA/icon")).isSymLink());
    // The climbing member must not appear at any level it could resolve to.
    QVERIFY(!QFileInfo::exists(path("escaped")));
    QVERIFY(!QFileInfo::exists(path("data/escaped")));
    QVERIFY(!QFileInfo::exists(path("data/images/escaped")));
    QCOMPARE(leftoverTempFolders(), QStringList());
}

void UnpackScriptTest::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("none") << QStringList() << 2;
    // Exit 2 covers any call without exactly two arguments, a non-empty archive name and an
    // existing folder. A well-formed call for a missing archive exits 1 instead.
    QTest::newRow("directory only") << QStringList{"DIR/"} << 2;
    QTest::newRow("three arguments") << QStringList{"DIR/", "softcenterdbs.tar.gz", "x"} << 2;
    QTest::newRow("empty archive name") << QStringList{"DIR/", ""} << 2;
    QTest::newRow("missing directory") << QStringList{"DIR/missing/", "softcenterdbs.tar.gz"} << 2;
    QTest::newRow("missing archive") << QStringList{"DIR/", "softcenterdbs.tar.gz"} << 1;
}

void UnpackScriptTest::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // "DIR/" is swapped for the program folder and its slash, so "DIR/missing/" names a folder
    // that does not exist.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("DIR/"), m_dir->path() + QLatin1Char('/'));

    const ScriptResult result = runScript(QStringLiteral("/bin/sh"),
                                          QStringList{path("app_data_unpack.sh")} + arguments);

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    // Refusals print nothing on stdout and explain themselves on stderr, and the existing database
    // stays as it was.
    QVERIFY(result.out.isEmpty());
    QVERIFY(!result.err.isEmpty());
    QCOMPARE(readFile(path("softwarecenter2.db")), m_old2);
    QCOMPARE(leftoverTempFolders(), QStringList());
}

QTEST_GUILESS_MAIN(UnpackScriptTest)
#include "tst_unpackscript.moc"
