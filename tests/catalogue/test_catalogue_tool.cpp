/*
 * Runs the catalogue tool as its own process and checks the SQLite files it writes. Most tests
 * write packagesIndex into a temporary repository with writeIndex, call run with --local-repo,
 * then read the results back with row or a joined query. fromAptLists instead builds a
 * LocalAptRepo and passes its environment to run, so the tool reads that repository's APT lists.
 * Each test makes its own QTemporaryDir, so no files pass from one test to the next.
 */
#include "FixtureFiles.h"
#include "LocalAptRepo.h"
#include "app/DbSchema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

// swcenter-catalogue run as a program on a hand-made local repository and
// on APT lists made by the test.
class TestCatalogueTool final : public QObject
{
    Q_OBJECT

private slots:
    void localRepository();
    void localRepositoryEntries_data();
    void localRepositoryEntries();
    void missingIndexFails();
    void usageErrors_data();
    void usageErrors();
    void dataVersionOnAValidRepository_data();
    void dataVersionOnAValidRepository();
    void fromAptLists();

private:
    // Gives the tool's exit code, or -1 when it is still running after 90 seconds or ends by a
    // crash or signal, so -1 never matches the codes 0, 1 and 2 that the tests expect. The
    // environment defaults to the test's own.
    static int run(const QStringList &arguments, QByteArray *errors = nullptr,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // Gives the first row of the query's result from the file at dbPath.
    static QVariantList row(const QString &dbPath, const QString &sql);
    // Creates <repo>/softcenter/Packages with the fixture stanzas and returns whether every byte
    // was written.
    static bool writeIndex(const QString &repo);
};

// There are four stanzas but only three packages. hello-local appears twice, as 1.0-1 and 1.0-10,
// so the tool must order versions, and the newer one has the section "contrib/games". base-tool
// has an epoch and Priority required. odd-section has a section that matches no category. The last
// stanza has no trailing blank line, so the end of the file must close a stanza.
static const char packagesIndex[] =
    "Package: hello-local\n"
    "Version: 1.0-1\n"
    "Maintainer: Jane Packager <jane@example.org>\n"
    "Architecture: all\n"
    "Section: games\n"
    "Priority: optional\n"
    "Homepage: https://example.org/hello\n"
    "Filename: softcenter/hello-local_1.0-1_all.deb\n"
    "Size: 1234\n"
    "Description: says hello\n"
    " A friendly program.\n"
    " .\n"
    " It says hello.\n"
    "\n"
    "Package: hello-local\n"
    "Version: 1.0-10\n"
    "Maintainer: Jane Packager <jane@example.org>\n"
    "Architecture: all\n"
    "Section: contrib/games\n"
    "Priority: optional\n"
    "Filename: softcenter/hello-local_1.0-10_all.deb\n"
    "Size: 2345\n"
    "Description: says hello, newer\n"
    " The newer one.\n"
    "\n"
    "Package: base-tool\n"
    "Version: 2:0.1\n"
    "Maintainer: Base Team <base@example.org>\n"
    "Architecture: amd64\n"
    "Section: admin\n"
    "Priority: required\n"
    "Filename: softcenter/base-tool_0.1_amd64.deb\n"
    "Size: 99\n"
    "Description: a base tool\n"
    "\n"
    "Package: odd-section\n"
    "Version: 3\n"
    "Maintainer: Someone <s@example.org>\n"
    "Architecture: all\n"
    "Section: no-such-section\n"
    "Filename: softcenter/odd_3_all.deb\n"
    "Size: 1\n"
    "Description: odd one's section\n";

int TestCatalogueTool::run(const QStringList &arguments, QByteArray *errors,
                           const QProcessEnvironment &environment)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    // SWC_CATALOGUE_TOOL is a path fixed at build time.
    tool.start(QStringLiteral(SWC_CATALOGUE_TOOL), arguments);
    if (!tool.waitForFinished(90000))
        return -1;
    // Standard error is read only after the process has finished, so it holds the whole output.
    if (errors)
        *errors = tool.readAllStandardError();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QVariantList TestCatalogueTool::row(const QString &dbPath, const QString &sql)
{
    return FixtureFiles::firstRow(dbPath, sql);
}

bool TestCatalogueTool::writeIndex(const QString &repo)
{
    QDir().mkpath(repo + QStringLiteral("/softcenter"));
    QFile index(repo + QStringLiteral("/softcenter/Packages"));
    // sizeof counts the terminating NUL, so 1 is subtracted to write only the text.
    return index.open(QIODevice::WriteOnly) && index.write(packagesIndex) == qint64(sizeof(packagesIndex) - 1);
}

void TestCatalogueTool::localRepository()
{
    QTemporaryDir repo;
    QVERIFY(writeIndex(repo.path()));
    QCOMPARE(run({"--local-repo", repo.path(), "--data-version", "42"}), 0);
    // The tool writes two files: the catalogue and a separate category database.
    const QString catalogue = repo.filePath("softcenter/softwarecenter2.db");
    const QString categories = repo.filePath("softcenter/softwarecenter3.db");
    // The schema text must match DbSchema exactly, not just have the same columns.
    QCOMPARE(row(catalogue, "select sql from sqlite_master where name = 'isoftware'").value(0).toString(),
             DbSchema::catalogueWithEnglish);
    QCOMPARE(row(categories, "select sql from sqlite_master where name = 'orb_software_category'").value(0).toString(),
             DbSchema::category);
    QCOMPARE(row(catalogue, "select * from version").value(0).toLongLong(), 42LL);
    // There are three rows from four stanzas because both hello-local stanzas become one row, and
    // every row counts as local source (sum 3).
    QCOMPARE(row(catalogue, "select count(*), sum(isLocalSource) from isoftware"), (QVariantList{3, 3}));
    QVERIFY(row(categories, "select count(*) from orb_software_category").value(0).toInt() >= 10);
    // The home page's category counts and rated row read indexes, not the
    // rows (which descriptions make large).
    QVERIFY(row(catalogue, "explain query plan select categoryId, count(*) from isoftware where isLocalSource = 1 "
                           "group by categoryId")
                .value(3)
                .toString()
                .contains(QStringLiteral("COVERING INDEX isoftware_source_category")));
    QVERIFY(row(catalogue, "explain query plan select software from isoftware where ratercount > 0")
                .value(3)
                .toString()
                .contains(QStringLiteral("isoftware_rated")));
    // Running again replaces the files.
    QCOMPARE(run({"--local-repo", repo.path(), "--data-version", "43"}), 0);
    QCOMPARE(row(catalogue, "select * from version").value(0).toLongLong(), 43LL);
    // The count is still 3 after the second run, so the files were replaced and not appended to.
    QCOMPARE(row(catalogue, "select count(*) from isoftware").value(0).toInt(), 3);
}

void TestCatalogueTool::localRepositoryEntries_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("expected");
    // 1.0-10 must beat 1.0-1. The long description keeps only the continuation text, without its
    // leading space.
    QTest::newRow("highest version wins")
        << "select cversion, size, short_desc, long_desc from isoftware where software = 'hello-local'"
        << QVariantList{"1.0-10", 2345, "says hello, newer", "The newer one."};
    // base-tool has no Homepage, so the column must be null. The title falls back to the package
    // name.
    QTest::newRow("author, homepage, archive")
        << "select author, homepage, archiveurl, title from isoftware where software = 'base-tool'"
        << QVariantList{"Base Team <base@example.org>", QVariant(QVariant::String), "softcenter/base-tool_0.1_amd64.deb",
                        "base-tool"};
    // "contrib/games" must map to the same category as "games". The expected title is compared as
    // text.
    QTest::newRow("area prefix ignored for the category")
        << "select c.title from isoftware i, cat.orb_software_category c where c.id = i.categoryId "
           "and i.software = 'hello-local'"
        << QVariantList{"游戏"};
    // Priority required puts base-tool in category 1 and sets isSys.
    QTest::newRow("essential packages are system software")
        << "select isSys, categoryId from isoftware where software = 'base-tool'" << QVariantList{1, 1};
    // The fallback category is the one whose title is expected here.
    QTest::newRow("unknown section goes to the last category")
        << "select c.title from isoftware i, cat.orb_software_category c where c.id = i.categoryId "
           "and i.software = 'odd-section'"
        << QVariantList{"其他"};
}

// Joins the catalogue with the attached category file so that one query can reach both.
void TestCatalogueTool::localRepositoryEntries()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, expected);
    QTemporaryDir repo;
    QVERIFY(writeIndex(repo.path()));
    QCOMPARE(run({"--local-repo", repo.path()}), 0);
    const QString catalogue = repo.filePath("softcenter/softwarecenter2.db");
    const QString categories = repo.filePath("softcenter/softwarecenter3.db");
    QVariantList values;
    {
        // A named connection leaves the default connection alone. The inner block destroys query
        // and db before removeDatabase, because removing a connection that is still in use
        // triggers a Qt warning.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("join"));
        db.setDatabaseName(catalogue);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("attach database '%1' as cat").arg(categories)));
        QVERIFY(query.exec(sql));
        QVERIFY(query.next());
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i);
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("join"));
    QCOMPARE(values.size(), expected.size());
    for (int i = 0; i < values.size(); ++i) {
        // Nullness is checked first because both a null value and an empty string turn into "".
        // Comparing as strings lets 2345 match a stored integer or a stored string.
        QCOMPARE(values.at(i).isNull(), expected.at(i).isNull());
        QCOMPARE(values.at(i).toString(), expected.at(i).toString());
    }
}

void TestCatalogueTool::missingIndexFails()
{
    QTemporaryDir repo;
    QByteArray errors;
    // Exit code 1 means a failed run, as opposed to 2 for usage errors.
    QCOMPARE(run({"--local-repo", repo.path()}, &errors), 1);
    QVERIFY(errors.contains("no Packages index"));
    // No catalogue file may be left behind after a failed run.
    QVERIFY(!QFile::exists(repo.filePath("softcenter/softwarecenter2.db")));
}

void TestCatalogueTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // With no mode, or with both modes, the run ends with exit code 2.
    QTest::newRow("no mode") << QStringList() << 2;
    QTest::newRow("two modes") << QStringList{"--from-apt", "/tmp", "--local-repo", "/tmp"} << 2;
}

void TestCatalogueTool::usageErrors()
{
    QFETCH(QStringList, arguments);
    QTEST(run(arguments), "exitCode");
}

void TestCatalogueTool::dataVersionOnAValidRepository_data()
{
    // The repository is valid, so only the version can fail the run.
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("whole number") << "7" << 0;
    QTest::newRow("letters") << "x" << 1;
    QTest::newRow("number with letters") << "12ab" << 1;
    QTest::newRow("empty") << "" << 1;
    // "1.5" and "12ab" show that only the whole text counts, not a numeric prefix.
    QTest::newRow("fraction") << "1.5" << 1;
}

void TestCatalogueTool::dataVersionOnAValidRepository()
{
    QFETCH(QString, version);
    QFETCH(int, exitCode);
    QTemporaryDir repo;
    QVERIFY(writeIndex(repo.path()));
    QByteArray errors;
    QCOMPARE(run({"--local-repo", repo.path(), "--data-version", version}, &errors), exitCode);
    const QString catalogue = repo.filePath("softcenter/softwarecenter2.db");
    if (exitCode == 0) {
        // The stored version equals the parsed number, e.g. "7" gives 7.
        QCOMPARE(row(catalogue, "select * from version").value(0).toLongLong(), version.toLongLong());
    } else {
        QVERIFY2(errors.contains("--data-version needs a whole number"), errors.constData());
        // A rejected version leaves no catalogue file, so the value is checked before anything is
        // written.
        QVERIFY(!QFile::exists(catalogue));
    }
}

void TestCatalogueTool::fromAptLists()
{
    // APT's package data comes from lists of the test's own (APT_CONFIG),
    // never from this machine's lists, which a fresh machine may lack.
    LocalAptRepo fixture;
    QVERIFY2(fixture.addPackage({QStringLiteral("swctest-catalogue-a"), QStringLiteral("2.5-1")})
                 && fixture.addPackage({QStringLiteral("swctest-catalogue-b"), QStringLiteral("1.0")})
                 && fixture.publish(LocalAptRepo::Transport::File) && fixture.update(),
             qPrintable(fixture.errorString()));
    QTemporaryDir program;
    // In APT mode the files go straight into the given folder, with no softcenter subfolder.
    QCOMPARE(run({"--from-apt", program.path()}, nullptr, fixture.environment()), 0);
    const QString catalogue = program.filePath("softwarecenter2.db");
    QCOMPARE(row(catalogue, "select sql from sqlite_master where name = 'isoftware'").value(0).toString(),
             DbSchema::catalogueWithEnglish);
    QCOMPARE(row(catalogue, "select count(*) from isoftware where software like 'swctest-catalogue-%'")
                 .value(0).toInt(), 2);
    // Entries that come from APT lists are never marked as local source.
    QCOMPARE(row(catalogue, "select count(*) from isoftware where isLocalSource <> 0").value(0).toInt(), 0);
    // A list entry carries the fields of its record.
    const QVariantList entry = row(
        catalogue, "select cversion, short_desc, author, size > 0 from isoftware where software = 'swctest-catalogue-a'");
    QCOMPARE(entry.size(), 4);
    QCOMPARE(entry.at(0).toString(), QStringLiteral("2.5-1"));
    QCOMPARE(entry.at(1).toString(), QStringLiteral("dummy package of the swcenter tests"));
    QVERIFY(entry.at(2).toString().contains(QLatin1Char('@')));
    // SQLite gives 1 for a true comparison, so this checks that the size is positive.
    QCOMPARE(entry.at(3).toInt(), 1);
    // With no --data-version given, the tool still stores a version above 20000000.
    QVERIFY(row(catalogue, "select * from version").value(0).toLongLong() > 20000000);
    QVERIFY(QFile::exists(program.filePath("softwarecenter3.db")));
}

QTEST_GUILESS_MAIN(TestCatalogueTool)
#include "test_catalogue_tool.moc"
