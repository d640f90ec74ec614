/*
 * Checks the catalogue tool, run as a child process, against a local APT repository, DEP-11 files,
 * translation files, an icon archive and a made-up installed root, by reading back the SQLite
 * catalogue and icon files it writes. initTestCase publishes the repository, writes the fixture
 * into m_appStream, installs desktop entries under m_root and runs the tool once into m_program.
 * entries, textRows and icons then only read that one database, so they depend on initTestCase
 * having passed. The other tests run the tool again into their own temporary folders with other
 * options. defaultSources writes into the repository's lists folder and m_root and removes what it
 * added before it ends.
 */
#include "FixtureFiles.h"
#include "LocalAptRepo.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

// swcenter-catalogue --from-apt with AppStream: package lists of a local
// repository (APT_CONFIG), DEP-11 files, an icon archive and Chinese
// translations that the test writes, and installed packages with desktop
// entries under a made-up root (SWC_CATALOGUE_ROOT).
class TestCatalogueAppStream final : public QObject
{
    Q_OBJECT

private slots:
    // Must pass for the data-driven readers to mean anything. A QVERIFY that fails inside
    // writeFixture or installInRoot returns only from that helper, so this method still goes on to
    // run the tool. QtTest still records the failure.
    void initTestCase();
    void entries_data();
    void entries();
    void textRows_data();
    void textRows();
    void icons_data();
    void icons();
    void hostileTextIsCutAndCleaned();
    void recommendedListFromAFile();
    void refreshTakesNewDataAndKeepsIcons();
    void defaultSources();
    void missingFolderFails();

private:
    // Returns the tool's exit code, or -1 if it has not finished within two minutes or did not
    // exit normally. Standard output and error are merged, so output gets both.
    int run(const QString &program, const QStringList &extra, QByteArray *output = nullptr) const;
    // zhName becomes the Chinese title of org.example.Paint, so separate runs over the same folder
    // can be told apart by the title they leave.
    void writeFixture(const QString &folder, const QString &zhName);
    // Besides the given entry, lists and writes a NoDisplay entry named after the package, which
    // must never be taken as its launcher.
    void installInRoot(const QString &package, const QString &desktopFile, const QByteArray &entry);

    // Holds the published fixture packages and supplies the environment that every run starts
    // from.
    LocalAptRepo m_repo;
    // The made-up installed root, handed to the tool as SWC_CATALOGUE_ROOT for dpkg lists and
    // desktop entries.
    QTemporaryDir m_root;
    // DEP-11 folder filled once by initTestCase and reused by later runs that pass --appstream.
    QTemporaryDir m_appStream;
    // Program folder of the shared run: softwarecenter2.db and data/images live here.
    QTemporaryDir m_program;
};

namespace {

using FixtureFiles::firstRow;
using FixtureFiles::write;

// One colour fills the whole square, so the centre pixel alone tells which source file became an
// icon.
QByteArray png(int side, const QColor &colour)
{
    return FixtureFiles::png(side, side, colour);
}

// All seven are added to the repository. swctest-as-absent has a component in the DEP-11 file but
// is not listed here, which is what the no-row case in textRows relies on.
const QStringList packages = {"swctest-as-zh",   "swctest-as-plain",      "swctest-as-noname", "swctest-as-two",
                              "swctest-as-hostile", "swctest-as-translated", "swctest-as-stale"};

// The md5 APT gives the fixture packages' one-line description.
const char debianDescriptionMd5[] = "14d6497377938f0ef13dae62a5646c5c";

// Noise does not compress: a PNG of over 4 MB.
QByteArray hugePng()
{
    // 1100 × 1100 pixels at 4 bytes each is 4,840,000 bytes of raw data. writeFixture checks that
    // the saved file really exceeds 4 MB rather than assuming it.
    QImage image(1100, 1100, QImage::Format_ARGB32);
    // A fixed seed gives the same noise, and so the same file, on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        // Each ARGB32 pixel is one 32-bit word, so a scan line can be filled as an array of
        // quint32.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result is not checked here. The size check in writeFixture is what catches a failed
    // save.
    image.save(&buffer, "PNG", 0);
    return bytes;
}

// Three distinct colours, one per icon source, let icons() tell which file was taken.
const QColor green(0, 160, 0);
const QColor blue(0, 0, 200);
const QColor red(200, 0, 0);

// Markup, a bell and an escape sequence in one title. hostileTextIsCutAndCleaned expects the
// markup kept and each control character turned into a space.
QString hostileName()
{
    // The literal is split after \x07 because B and e are hex digits and a single literal would
    // read them into the escape.
    return QStringLiteral("<script>alert(1)</script>\x07" "Bell\x1b[31m");
}

// Seven components: a translated one with two cached icon sizes and a launchable, a plain one, one
// without a name, two for the same package, the hostile one, and one for a package outside the
// repository.
QByteArray components(const QString &zhName)
{
    // 10 KiB of summary, which the catalogue is expected to cut to 512 characters.
    const QByteArray longSummary(10 * 1024, 'S');
    // The hostile name goes into a double-quoted YAML scalar, so the bell and escape bytes are
    // written as the YAML escapes \a and \e, which a YAML reader turns back into those characters.
    return QByteArray("---\nFile: DEP-11\nVersion: '0.16'\nOrigin: swctest-main\n"
                      "MediaBaseUrl: https://example.org/media\n"
                      "---\nType: desktop-application\nID: org.example.Paint\nPackage: swctest-as-zh\n"
                      "Name:\n  C: Example Paint\n  zh_CN: ")
        + zhName.toUtf8()
        + "\n  de: Beispielmalen\n"
          "Summary:\n  C: Paint pictures\n  zh_CN: 画图\n"
          "Description:\n  C: <p>English text.</p>\n  zh_CN: >-\n    <p>第一段，&amp; 实体。</p>\n"
          "    <ul><li>快</li><li>小</li></ul>\n"
          "Categories:\n- Graphics\n- 2DGraphics\n"
          "Keywords:\n  C:\n  - paint\n  - draw\n  zh_CN:\n  - 画图\n  - 绘画\n"
          "Url:\n  homepage: https://paint.example.org/\n"
          "DeveloperName:\n  C: The Paint Team\n"
          "Icon:\n  cached:\n  - name: swctest-as-zh_paint.png\n    width: 64\n    height: 64\n"
          "  - name: swctest-as-zh_paint.png\n    width: 128\n    height: 128\n"
          "Launchable:\n  desktop-id:\n  - org.example.Paint.desktop\n"
          "Screenshots:\n- default: true\n  source-image:\n    height: 600\n    url: paint/shot.png\n"
          "    width: 800\n"
          "---\nType: desktop-application\nID: org.example.Plain\nPackage: swctest-as-plain\n"
          "Name:\n  C: Plain Player\n"
          "Summary:\n  C: Plays things\n"
          "Description:\n  C: >-\n    <p>Steps &lt;easy&gt;:</p> <ol><li>open</li><li>play</li></ol>\n"
          "Categories:\n- AudioVideo\n- Player\n"
          "Icon:\n  cached:\n  - name: swctest-as-plain_plain.png\n    width: 64\n    height: 64\n"
          "---\nType: desktop-application\nID: org.example.NoName\nPackage: swctest-as-noname\n"
          "Categories:\n- Game\n"
          "Icon:\n  cached:\n  - name: swctest-as-noname_missing.png\n    width: 64\n    height: 64\n"
          "---\nType: console-application\nID: swctest-as-two-cli\nPackage: swctest-as-two\n"
          "Name:\n  C: Two CLI\n  zh_CN: 命令行二\n"
          "Summary:\n  C: the command line one\n"
          "Categories:\n- Development\n"
          "---\nType: desktop-application\nID: org.example.Two\nPackage: swctest-as-two\n"
          "Name:\n  C: Two Desktop\n"
          "Summary:\n  C: the desktop one\n"
          "Categories:\n- Office\n"
          "---\nType: desktop-application\nID: org.example.Hostile\nPackage: swctest-as-hostile\n"
          "Name:\n  C: \""
        + hostileName().toUtf8().replace("\x07", "\\a").replace("\x1b", "\\e")
        + "\"\nSummary:\n  C: " + longSummary
        + "\nIcon:\n  cached:\n  - name: swctest-as-hostile_huge.png\n    width: 64\n    height: 64\n"
          "---\nType: desktop-application\nID: org.example.Absent\nPackage: swctest-as-absent\n"
          "Name:\n  C: Not In The Catalogue\n";
}

// zh_CN descriptions keyed by Description-md5. Entries for swctest-as-translated and
// swctest-as-plain carry the fixture packages' md5. The swctest-as-stale entry does not, and
// entries_data expects it to be ignored.
QByteArray translations()
{
    return QByteArray("Package: swctest-as-translated\nDescription-md5: ") + debianDescriptionMd5
        + "\nDescription-zh_CN: 测试用的软件包\n 第一段。\n .\n 第二段。\n\n"
          "Package: swctest-as-stale\nDescription-md5: 00000000000000000000000000000000\n"
          "Description-zh_CN: 旧版本的说明\n\n"
          "Package: swctest-as-plain\nDescription-md5: "
        + debianDescriptionMd5 + "\nDescription-zh_CN: 播放器\n 中文的长说明。\n";
}

// APT's English descriptions (Debian 12 keeps the extended text only
// there): one for the package's own text, one of another version.
QByteArray englishTranslations()
{
    // The swctest-as-noname entry matches the package's md5 and supplies its long description. The
    // swctest-as-stale entry does not match and must not be used.
    return QByteArray("Package: swctest-as-noname\nDescription-md5: ") + debianDescriptionMd5
        + "\nDescription-en: dummy package of the swcenter tests\n The English text.\n .\n Its second paragraph.\n\n"
          "Package: swctest-as-stale\nDescription-md5: 00000000000000000000000000000000\n"
          "Description-en: an older text\n Not this one.\n";
}

} // namespace

int TestCatalogueAppStream::run(const QString &program, const QStringList &extra, QByteArray *output) const
{
    // A fresh process per call, so no state is carried between runs except the files on disk.
    QProcess tool;
    // Starts from the repository's environment so the tool sees the local repository, and then
    // adds the made-up root.
    QProcessEnvironment environment = m_repo.environment();
    environment.insert(QStringLiteral("SWC_CATALOGUE_ROOT"), m_root.path());
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // The program folder comes straight after --from-apt, so tests can append any further options
    // after it.
    tool.start(QStringLiteral(SWC_CATALOGUE_TOOL), QStringList{"--from-apt", program} + extra);
    // Gives the tool two minutes to finish.
    if (!tool.waitForFinished(120000))
        return -1;
    const QByteArray all = tool.readAll();
    if (output)
        *output = all;
    // A crash returns -1, just as a timeout does, so it can never match an expected exit code.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// DEP-11 files as APT names them in its lists folder.
void TestCatalogueAppStream::writeFixture(const QString &folder, const QString &zhName)
{
    // Every name starts like a list file of the swctest suite's main component.
    const QString prefix = folder + QStringLiteral("/example.org_debian_dists_swctest_main_");
    // gzip -f replaces an existing .gz, which lets the refresh test call writeFixture twice on one
    // folder. -n leaves the name and time out of the archive.
    QVERIFY(write(prefix + "dep11_Components-amd64.yml", components(zhName)));
    QVERIFY(FixtureFiles::run("gzip", {"-nf", prefix + "dep11_Components-amd64.yml"}, folder));
    // Another architecture's catalogue would only repeat components.
    QVERIFY(write(prefix + "dep11_Components-i386.yml",
                      "---\nFile: DEP-11\nVersion: '0.16'\nOrigin: x\n---\nType: desktop-application\n"
                      "ID: org.example.Wrong\nPackage: swctest-as-zh\nName:\n  C: Wrong Architecture\n"
                      "  zh_CN: 错误的架构\n"));
    // The underscore of zh_CN is percent-encoded, as APT writes it in list file names.
    QVERIFY(write(prefix + "i18n_Translation-zh%5fCN", translations()));
    QVERIFY(FixtureFiles::run("gzip", {"-nf", prefix + "i18n_Translation-zh%5fCN"}, folder));
    QVERIFY(write(prefix + "i18n_Translation-en", englishTranslations()));
    // The English translations are xz-compressed while the others use gzip, so the tool has to
    // read both formats.
    QVERIFY(FixtureFiles::run("xz", {"-f", prefix + "i18n_Translation-en"}, folder));
    // The icons live only until this function returns, after tar has packed them.
    QTemporaryDir icons;
    QVERIFY(write(icons.filePath("swctest-as-zh_paint.png"), png(64, green)));
    // The blue icon is 128 pixels though the component says 64. icons() expects it scaled down to
    // 64 × 64.
    QVERIFY(write(icons.filePath("swctest-as-plain_plain.png"), png(128, blue)));
    QVERIFY(write(icons.filePath("swctest-as-hostile_huge.png"), hugePng()));
    // The test that refuses the oversized archive member means nothing unless the member really is
    // over 4 MB.
    QVERIFY(QFileInfo(icons.filePath("swctest-as-hostile_huge.png")).size() > 4 * 1024 * 1024);
    // Packed from inside the icons folder with ".", so members are named by file name alone under
    // the archive root.
    QVERIFY(FixtureFiles::run("tar", {"-czf", prefix + "dep11_icons-64x64.tar.gz", "."}, icons.path()));
}

void TestCatalogueAppStream::installInRoot(const QString &package, const QString &desktopFile,
                                           const QByteArray &entry)
{
    // The dpkg file list names both desktop entries, so the tool has to choose between them.
    QVERIFY(write(m_root.filePath("var/lib/dpkg/info/" + package + ".list"),
                      "/.\n/usr\n/usr/share/applications\n/usr/share/applications/" + desktopFile.toUtf8() + "\n"
                          + "/usr/share/applications/" + package.toUtf8() + "-hidden.desktop\n"));
    QVERIFY(write(m_root.filePath("usr/share/applications/" + desktopFile), entry));
    // NoDisplay=true marks this entry hidden. No expected command ever comes from it.
    QVERIFY(write(m_root.filePath("usr/share/applications/" + package + "-hidden.desktop"),
                      "[Desktop Entry]\nType=Application\nNoDisplay=true\nExec=/usr/bin/hidden-helper\n"));
}

void TestCatalogueAppStream::initTestCase()
{
    // Each package must be in the repository before publish and update, or it would not appear in
    // the catalogue.
    for (const QString &name : packages)
        QVERIFY2(m_repo.addPackage({name}), qPrintable(m_repo.errorString()));
    // Publishing over the file transport and running update fill APT's lists folder.
    // defaultSources later reads DEP-11 files from that folder.
    QVERIFY2(m_repo.publish(LocalAptRepo::Transport::File) && m_repo.update(), qPrintable(m_repo.errorString()));
    // 示例画图 is the title entries_data and textRows_data expect for swctest-as-zh.
    writeFixture(m_appStream.path(), QStringLiteral("示例画图"));
    // The launcher AppStream names wins over the entry named after the package.
    installInRoot("swctest-as-zh", "org.example.Paint.desktop",
                  "[Desktop Entry]\nType=Application\nName=Paint\nExec=\"/opt/example paint/bin/paint\" --new %U\n");
    // A second entry named after the package, with a different Exec, to show that the AppStream
    // launchable wins.
    QVERIFY(write(m_root.filePath("usr/share/applications/swctest-as-zh.desktop"),
                      "[Desktop Entry]\nType=Application\nExec=/usr/bin/not-the-launcher\n"));
    // Must come after installInRoot, whose list for this package it overwrites. The new list names
    // both visible entries but not the hidden one.
    QVERIFY(write(m_root.filePath("var/lib/dpkg/info/swctest-as-zh.list"),
                      "/usr/share/applications/org.example.Paint.desktop\n"
                      "/usr/share/applications/swctest-as-zh.desktop\n"));
    // Terminal=true: entries_data expects no command for this package.
    installInRoot("swctest-as-plain", "swctest-as-plain.desktop",
                  "[Desktop Entry]\nType=Application\nExec=plain-player\nTerminal=true\n");
    // An Exec line holding a shell separator is expected to be refused, which leaves cmd NULL.
    installInRoot("swctest-as-hostile", "swctest-as-hostile.desktop",
                  "[Desktop Entry]\nType=Application\nExec=hostile; rm -rf ~\n");
    // entries_data expects the %f field code to be dropped from the command, leaving
    // translated-app.
    installInRoot("swctest-as-translated", "swctest-as-translated.desktop",
                  "[Desktop Entry]\nType=Application\nExec=translated-app %f\n");
    QByteArray output;
    // The one shared run that entries, textRows and icons read from. Its output goes to the test
    // log to help when a row differs.
    QCOMPARE(run(m_program.path(), {"--appstream", m_appStream.path()}, &output), 0);
    qInfo("%s", output.constData());
}

void TestCatalogueAppStream::entries_data()
{
    QTest::addColumn<QString>("software");
    QTest::addColumn<QString>("column");
    // A null QVariant in the data stands for SQL NULL, not for an empty string.
    QTest::addColumn<QVariant>("expected"); // a null QVariant: NULL
    const QVariant null;
    // The one-line Debian description of the fixture packages. It is the fallback when no other
    // text is found.
    const QString debian = QStringLiteral("dummy package of the swcenter tests");
    QTest::newRow("Chinese title") << "swctest-as-zh" << "title" << QVariant("示例画图");
    QTest::newRow("Chinese summary") << "swctest-as-zh" << "short_desc" << QVariant("画图");
    // The HTML is turned into text: &amp; is decoded, paragraphs are separated by a blank line and
    // list items get bullets.
    QTest::newRow("Chinese description as text")
        << "swctest-as-zh" << "long_desc" << QVariant(QString::fromUtf8("第一段，& 实体。\n\n• 快\n• 小"));
    QTest::newRow("homepage") << "swctest-as-zh" << "homepage" << QVariant("https://paint.example.org/");
    QTest::newRow("developer") << "swctest-as-zh" << "company" << QVariant("The Paint Team");
    QTest::newRow("maintainer stays the author") << "swctest-as-zh" << "author"
                                                  << QVariant("swcenter tests <tests@localhost>");
    QTest::newRow("category from Graphics") << "swctest-as-zh" << "categoryId" << QVariant(5);
    // The quoted path is kept as one argument and %U is dropped from the launcher's Exec.
    QTest::newRow("command of AppStream's launcher")
        << "swctest-as-zh" << "cmd" << QVariant("\"/opt/example paint/bin/paint\" --new");
    QTest::newRow("untranslated title") << "swctest-as-plain" << "title" << QVariant("Plain Player");
    // APT's Chinese synopsis is preferred to a summary that exists only in English.
    QTest::newRow("APT's Chinese synopsis before the untranslated summary")
        << "swctest-as-plain" << "short_desc" << QVariant("播放器");
    QTest::newRow("APT's Chinese body before the untranslated description")
        << "swctest-as-plain" << "long_desc" << QVariant("中文的长说明。");
    QTest::newRow("category from AudioVideo") << "swctest-as-plain" << "categoryId" << QVariant(6);
    QTest::newRow("no command for a terminal application") << "swctest-as-plain" << "cmd" << null;
    QTest::newRow("no name: the package name stays") << "swctest-as-noname" << "title"
                                                     << QVariant("swctest-as-noname");
    QTest::newRow("no summary: Debian's stays") << "swctest-as-noname" << "short_desc" << QVariant(debian);
    QTest::newRow("category from Game") << "swctest-as-noname" << "categoryId" << QVariant(7);
    QTest::newRow("no description anywhere else: APT's English one")
        << "swctest-as-noname" << "long_desc" << QVariant("The English text.\n\nIts second paragraph.");
    // The English text belongs to another description md5, so nothing fills long_desc.
    QTest::newRow("English description of another text is not used")
        << "swctest-as-stale" << "long_desc" << null;
    QTest::newRow("not installed: no command") << "swctest-as-noname" << "cmd" << null;
    // A desktop-application component is preferred to the console-application of the same package.
    QTest::newRow("two components: the desktop application") << "swctest-as-two" << "title"
                                                              << QVariant("Two Desktop");
    QTest::newRow("two components: its category") << "swctest-as-two" << "categoryId" << QVariant(4);
    QTest::newRow("refused Exec: no command") << "swctest-as-hostile" << "cmd" << null;
    QTest::newRow("translation only: Chinese synopsis") << "swctest-as-translated" << "short_desc"
                                                        << QVariant("测试用的软件包");
    QTest::newRow("translation only: Chinese body") << "swctest-as-translated" << "long_desc"
                                                    << QVariant("第一段。\n\n第二段。");
    QTest::newRow("translation only: title stays") << "swctest-as-translated" << "title"
                                                   << QVariant("swctest-as-translated");
    QTest::newRow("installed without a component: command") << "swctest-as-translated" << "cmd"
                                                            << QVariant("translated-app");
    // English beside Chinese: the untranslated name and summary, the
    // package's own description (else the untranslated one); NULL where the
    // shown text is English already.
    QTest::newRow("English title beside the Chinese") << "swctest-as-zh" << "englishTitle" << QVariant("Example Paint");
    QTest::newRow("English summary beside the Chinese") << "swctest-as-zh" << "englishSummary"
                                                        << QVariant("Paint pictures");
    QTest::newRow("English description beside the Chinese") << "swctest-as-zh" << "englishDescription"
                                                            << QVariant("English text.");
    QTest::newRow("English summary beside APT's Chinese") << "swctest-as-plain" << "englishSummary"
                                                          << QVariant("Plays things");
    QTest::newRow("title English already: no English title") << "swctest-as-plain" << "englishTitle" << null;
    QTest::newRow("translation only: Debian's synopsis in English") << "swctest-as-translated" << "englishSummary"
                                                                     << QVariant(debian);
    QTest::newRow("untranslated: no English summary") << "swctest-as-noname" << "englishSummary" << null;
    // The zh_CN text has a different md5, so Debian's own synopsis stays.
    QTest::newRow("translation of another text is not used") << "swctest-as-stale" << "short_desc"
                                                             << QVariant(debian);
}

// Each row selects one column of one package from the catalogue of the shared run.
void TestCatalogueAppStream::entries()
{
    QFETCH(QString, software);
    QFETCH(QString, column);
    QFETCH(QVariant, expected);
    const QVariantList values = firstRow(m_program.filePath("softwarecenter2.db"),
                                    QStringLiteral("select %1 from isoftware where software = '%2'").arg(column, software));
    // One column is selected, so a size of 1 shows that the package's row exists.
    QCOMPARE(values.size(), 1);
    // Null-ness is checked apart from the text because NULL and an empty string both convert to an
    // empty QString.
    QCOMPARE(values.at(0).isNull(), expected.isNull());
    QCOMPARE(values.at(0).toString(), expected.toString());
}

void TestCatalogueAppStream::textRows_data()
{
    // Multi-valued columns hold one value per line. pinyin lists the title's pinyin and then each
    // Chinese keyword's, for example shilihuatu, huatu and huihua.
    QTest::addColumn<QString>("software");
    // names, keywords, desktopApp, titlePinyin, titleInitials, pinyin,
    // initials, completeness; empty: no row
    QTest::addColumn<QVariantList>("expected");
    // The initials of every Chinese text, also from each later syllable on.
    QTest::newRow("Chinese title: untranslated and other names, pinyin of title and keywords")
        << "swctest-as-zh"
        << QVariantList{"Example Paint\nBeispielmalen", "画图\n绘画\npaint\ndraw", 1, "shilihuatu", "slht",
                        "shilihuatu\nhuatu\nhuihua", "slht\nlht\nht\nt\nhh\nh", 4};
    // 播放器 reads bofangqi, and its initials bfq are kept with each tail, fq and q, one per line.
    // For swctest-as-zh the tails ht and t of 画图 already come from slht, so only hh and h are
    // added for 绘画.
    QTest::newRow("untranslated title: no other name; pinyin of APT's Chinese synopsis")
        << "swctest-as-plain" << QVariantList{"", "", 1, "", "", "bofangqi", "bfq\nfq\nq", 2};
    QTest::newRow("two components: the chosen one's")
        << "swctest-as-two" << QVariantList{"", "", 1, "", "", "", "", 0};
    QTest::newRow("icon but nothing else; the English description counts")
        << "swctest-as-noname" << QVariantList{"", "", 1, "", "", "", "", 2};
    // desktopApp is 0 because the package has no component and is not recommended in the shared
    // run. recommendedListFromAFile shows the recommended case.
    QTest::newRow("no component, APT's Chinese synopsis: its pinyin alone")
        << "swctest-as-translated"
        << QVariantList{"", "", 0, "", "", "ceshiyongderuanjianbao", "csydrjb\nsydrjb\nydrjb\ndrjb\nrjb\njb\nb", 0};
    QTest::newRow("no component, no Chinese synopsis: no row") << "swctest-as-stale" << QVariantList();
    // A component whose package is not in the catalogue must not leave an orphan text row.
    QTest::newRow("component of a package not in the catalogue: no row") << "swctest-as-absent" << QVariantList();
}

void TestCatalogueAppStream::textRows()
{
    QFETCH(QString, software);
    QFETCH(QVariantList, expected);
    const QString catalogue = m_program.filePath("softwarecenter2.db");
    // SQLite keeps the statement as written, but for the leading keywords.
    QCOMPARE(firstRow(catalogue, "select sql from sqlite_master where name = 'isoftware_text'").value(0).toString(),
             QStringLiteral("CREATE TABLE isoftware_text (software text primary key, names text not null default "
                            "'', keywords text not null default '', desktopApp integer not null default 0, "
                            "titlePinyin text not null default '', titleInitials text not null default '', "
                            "pinyin text not null default '', initials text not null default '', "
                            "completeness integer not null default 0)"));
    // Reads the eight columns named in the comment on the data's expected column.
    const QVariantList values = firstRow(
        catalogue, QStringLiteral("select names, keywords, desktopApp, titlePinyin, titleInitials, pinyin, initials, "
                                  "completeness from isoftware_text where software = '%1'")
                       .arg(software));
    // An empty expected list means the package must have no row at all.
    QCOMPARE(values.size(), expected.size());
    // Compared as text, so integer columns match their int values in the data.
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(values.at(i).toString(), expected.at(i).toString());
    // No text row may exist without its isoftware row, whichever package is being checked.
    QCOMPARE(firstRow(catalogue, "select count(*) from isoftware_text t where not exists "
                            "(select 1 from isoftware i where i.software = t.software)").value(0).toInt(), 0);
}

void TestCatalogueAppStream::icons_data()
{
    QTest::addColumn<QString>("software");
    // An invalid QColor means the icon file must not exist.
    QTest::addColumn<QColor>("colour"); // invalid: no icon
    QTest::newRow("64x64 from the archive") << "swctest-as-zh" << green;
    QTest::newRow("oversized picture scaled to 64x64") << "swctest-as-plain" << blue;
    QTest::newRow("icon missing from the archive") << "swctest-as-noname" << QColor();
    QTest::newRow("member over 4 MB refused") << "swctest-as-hostile" << QColor();
    QTest::newRow("no component, no icon") << "swctest-as-stale" << QColor();
}

void TestCatalogueAppStream::icons()
{
    QFETCH(QString, software);
    QFETCH(QColor, colour);
    // Icons are written without a file extension, one folder per package name.
    const QString path = m_program.filePath("data/images/" + software + "/icon");
    QCOMPARE(QFileInfo::exists(path), colour.isValid());
    if (!colour.isValid())
        return;
    const QImage icon(path, "PNG");
    QCOMPARE(icon.size(), QSize(64, 64));
    // The centre pixel tells which source was taken: green from the 64-pixel icon, blue from the
    // scaled 128-pixel one.
    QCOMPARE(icon.pixelColor(32, 32), colour);
}

void TestCatalogueAppStream::hostileTextIsCutAndCleaned()
{
    const QVariantList values = firstRow(m_program.filePath("softwarecenter2.db"),
                                    "select title, short_desc from isoftware where software = 'swctest-as-hostile'");
    QCOMPARE(values.size(), 2);
    // Each control character becomes one space: bell between </script> and Bell, and the escape
    // before [31m.
    const QString title = values.at(0).toString();
    // Markup stays as text for the page to escape; control characters go.
    QCOMPARE(title, QStringLiteral("<script>alert(1)</script> Bell [31m"));
    // 10,240 characters of summary are cut to exactly 512.
    QCOMPARE(values.at(1).toString().size(), 512);
}

void TestCatalogueAppStream::recommendedListFromAFile()
{
    QTemporaryDir program;
    // A comment, a blank line, a padded name and a package outside the catalogue. Only the two
    // real names may end up recommended.
    QVERIFY(write(program.filePath("list.txt"), "# comment\n\nswctest-as-plain\n  swctest-as-two  \nno-such-package\n"));
    QCOMPARE(run(program.path(), {"--no-icons", "--no-appstream", "--recommended", program.filePath("list.txt")}), 0);
    const QString catalogue = program.filePath("softwarecenter2.db");
    // The subquery orders the rows first, so the concatenated result is stable.
    QCOMPARE(firstRow(catalogue, "select group_concat(software, ' ') from (select software from isoftware "
                            "where recommend = 1 order by software)").value(0).toString(),
             QStringLiteral("swctest-as-plain swctest-as-two"));
    // --no-appstream: Debian's texts, and no text rows.
    QCOMPARE(firstRow(catalogue, "select title from isoftware where software = 'swctest-as-zh'").value(0).toString(),
             QStringLiteral("swctest-as-zh"));
    // --no-appstream leaves the text table empty and keeps the package name as the title.
    QCOMPARE(firstRow(catalogue, "select count(*) from isoftware_text").value(0).toInt(), 0);
    // The program directory's own list is the default.
    QVERIFY(write(program.filePath("data/recommended.txt"), "swctest-as-noname\n"));
    // Without --recommended, data/recommended.txt in the program folder is read.
    QCOMPARE(run(program.path(), {"--no-icons", "--no-appstream"}), 0);
    QCOMPARE(firstRow(catalogue, "select group_concat(software) from isoftware where recommend = 1").value(0).toString(),
             QStringLiteral("swctest-as-noname"));
    // A recommended package without a component but with APT's Chinese
    // synopsis is a desktop application of its text row; one not
    // recommended is not.
    QVERIFY(write(program.filePath("data/recommended.txt"), "swctest-as-translated\n"));
    // Recommended through the default list, with no component but APT's Chinese synopsis, the
    // package counts as a desktop application.
    QCOMPARE(run(program.path(), {"--no-icons", "--appstream", m_appStream.path()}), 0);
    QCOMPARE(firstRow(catalogue, "select desktopApp from isoftware_text where software = 'swctest-as-translated'"),
             (QVariantList{1}));
    // With list.txt the package is no longer recommended, so desktopApp falls back to 0.
    QCOMPARE(run(program.path(), {"--no-icons", "--appstream", m_appStream.path(), "--recommended",
                                  program.filePath("list.txt")}),
             0);
    QCOMPARE(firstRow(catalogue, "select desktopApp from isoftware_text where software = 'swctest-as-translated'"),
             (QVariantList{0}));
    // Restores a known recommended set, so the failing run below can be shown to leave it as it
    // was.
    QVERIFY(write(program.filePath("data/recommended.txt"), "swctest-as-noname\n"));
    QCOMPARE(run(program.path(), {"--no-icons", "--no-appstream"}), 0);
    // A list that cannot be read fails the run and leaves the catalogue.
    QByteArray output;
    // Exit code 1 with a message, and the catalogue of the previous run is kept.
    QCOMPARE(run(program.path(), {"--no-icons", "--recommended", program.filePath("none.txt")}, &output), 1);
    QVERIFY2(output.contains("cannot read the recommended list"), output.constData());
    QCOMPARE(firstRow(catalogue, "select group_concat(software) from isoftware where recommend = 1").value(0).toString(),
             QStringLiteral("swctest-as-noname"));
}

void TestCatalogueAppStream::refreshTakesNewDataAndKeepsIcons()
{
    QTemporaryDir program;
    QTemporaryDir folder;
    // First run under the old Chinese name, with the icon archive complete.
    writeFixture(folder.path(), QStringLiteral("旧名字"));
    QCOMPARE(run(program.path(), {"--appstream", folder.path()}), 0);
    QFile iconFile(program.filePath("data/images/swctest-as-zh/icon"));
    QVERIFY(iconFile.open(QIODevice::ReadOnly));
    const QByteArray before = iconFile.readAll();
    iconFile.close();

    // After "apt update": a new name, and an icon archive without the icon.
    writeFixture(folder.path(), QStringLiteral("新名字"));
    // Replaces the archive that the second writeFixture call just wrote. The order matters, or the
    // icon would still be there.
    QTemporaryDir emptyIcons;
    QVERIFY(FixtureFiles::run("tar", {"-czf", folder.filePath("example.org_debian_dists_swctest_main_dep11_icons-64x64.tar.gz"),
                               "."},
                       emptyIcons.path()));
    QCOMPARE(run(program.path(), {"--appstream", folder.path()}), 0);
    // The new name must replace the old one in the existing catalogue.
    QCOMPARE(firstRow(program.filePath("softwarecenter2.db"), "select title from isoftware where software = 'swctest-as-zh'")
                 .value(0).toString(),
             QStringLiteral("新名字"));
    // The icon is gone from the new archive, yet the earlier file is expected unchanged, byte for
    // byte.
    QVERIFY(iconFile.open(QIODevice::ReadOnly));
    QCOMPARE(iconFile.readAll(), before);
}

void TestCatalogueAppStream::defaultSources()
{
    // Without --appstream: the DEP-11 files beside APT's lists.
    const QString lists = QFileInfo(m_repo.aptConfigPath()).path() + QStringLiteral("/lists");
    // Written into the shared lists folder, so it is removed again below.
    writeFixture(lists, QStringLiteral("列表旁边"));
    QTemporaryDir program;
    QByteArray output;
    QCOMPARE(run(program.path(), {"--no-icons"}, &output), 0);
    // The output must name the folder the DEP-11 data came from.
    QVERIFY2(output.contains("(from " + lists.toUtf8()), output.constData());
    QCOMPARE(firstRow(program.filePath("softwarecenter2.db"), "select title from isoftware where software = 'swctest-as-zh'")
                 .value(0).toString(),
             QStringLiteral("列表旁边"));
    // Deletes only this test's DEP-11 and translation files, leaving APT's package lists in place.
    for (const QString &name : QDir(lists).entryList({"*dep11*", "*Translation*"}, QDir::Files))
        QVERIFY(QFile::remove(QDir(lists).filePath(name)));

    // None there: the metadata pool's catalogue.
    writeFixture(m_root.filePath("var/lib/swcatalog/yaml"), QStringLiteral("元数据池"));
    QCOMPARE(run(program.path(), {"--no-icons"}), 0);
    QCOMPARE(firstRow(program.filePath("softwarecenter2.db"), "select title from isoftware where software = 'swctest-as-zh'")
                 .value(0).toString(),
             QStringLiteral("元数据池"));
    // Removed so that later runs through default sources do not find this catalogue.
    QVERIFY(QDir(m_root.filePath("var/lib/swcatalog")).removeRecursively());
}

void TestCatalogueAppStream::missingFolderFails()
{
    QTemporaryDir program;
    QByteArray output;
    // A missing --appstream folder fails with exit code 1 before any catalogue is created.
    QCOMPARE(run(program.path(), {"--appstream", program.filePath("none")}, &output), 1);
    QVERIFY2(output.contains("--appstream needs a folder"), output.constData());
    QVERIFY(!QFileInfo::exists(program.filePath("softwarecenter2.db")));
    // --appstream together with --no-appstream is rejected with exit code 2.
    QCOMPARE(run(program.path(), {"--appstream", m_appStream.path(), "--no-appstream"}), 2);
}

QTEST_MAIN(TestCatalogueAppStream)
#include "test_catalogue_appstream.moc"
