/*
 * Runs the catalogue tool against a made-up system root and checks which icons it writes into the
 * program's data/images folder, one folder per package holding a file called icon. initTestCase
 * builds the root once: dpkg lists, desktop entries, theme, pixmap and AppStream pictures, and
 * links that point out of the trees the tool may read. It also seeds three old icons and a linked
 * blender folder, runs the tool and keeps that run's output. Most slots only inspect that first
 * run's result. QtTest runs private slots in the order they are declared, and the later slots run
 * the tool again on the same folders, so secondRunChangesNothing relies on the first run's state
 * and failedRunLeavesOldIcons puts back the picture it changes. The last two slots call
 * IconStaging directly.
 */
#include "FixtureFiles.h"
#include "IconStaging.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

// swcenter-catalogue --from-apt filling data/images from a made-up system
// root (SWC_CATALOGUE_ROOT): dpkg file lists, desktop entries, the hicolor
// theme, pixmaps and an AppStream icon cache, with real pictures. The
// catalogue itself comes from this machine's APT lists, so the fixture
// uses names of packages Debian has.
class TestCatalogueIcons final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so every later check sees the folders as the first run
    // left them.
    void initTestCase();
    void firstRunCounts();
    void iconOfPackage_data();
    void iconOfPackage();
    void fittingPngKeptUnlessBloated();
    void iconsItDidNotMakeStay();
    void symlinkedPackageFolderIsLeftAlone();
    void secondRunChangesNothing();
    void failedRunLeavesOldIcons();
    void noIconsOption();
    void unwritableImagesFolderFailsTheRun();
    void safeFolderNames_data();
    void safeFolderNames();
    void unsafeNameIsNeverWritten();

private:
    // Returns the tool's exit code, or -1 on a timeout or crash; the output of the latest finished
    // run is left in m_stdout and m_stderr.
    int runTool(const QString &programDir, const QStringList &extra = QStringList());
    QString rootPath(const QString &relative) const;
    QString iconPath(const QString &package) const;
    void write(const QString &relative, const QByteArray &content);
    void link(const QString &relative, const QString &target);
    // listName replaces the default "<package>.list" and is used for architecture-qualified list
    // names.
    void install(const QString &package, const QStringList &desktopFiles, const QString &listName = QString());
    void desktopEntry(const QString &file, const QString &icon, const QByteArray &extra = QByteArray());
    void themeIcon(const QString &size, const QString &name, const QColor &colour);
    void appStreamIcon(const QString &size, const QString &file, int side, const QColor &colour);
    void buildFixture();

    // The fake system root, handed to the tool through SWC_CATALOGUE_ROOT; m_program is the
    // program folder whose data/images the tool fills.
    QTemporaryDir m_root;
    QTemporaryDir m_program;
    // The host's dpkg architecture, needed to name kpat's list "kpat:<arch>.list".
    QString m_arch;
    // Kept apart because every later runTool call overwrites m_stdout.
    QByteArray m_firstRun;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

namespace {

QByteArray png(int width, int height, const QColor &colour)
{
    return FixtureFiles::png(width, height, colour);
}

// A 64x64 picture carrying over 80 KB of text beside it (random letters,
// so compressing the text does not shrink it away).
QByteArray bloatedPng()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0, 90, 180));
    QString text(160 * 1024, QLatin1Char(' '));
    // A fixed seed makes every call return the same bytes, which fittingPngKeptUnlessBloated
    // relies on when it calls this again.
    quint32 state = 12345;
    for (QChar &c : text) {
        state = state * 1664525u + 1013904223u;
        // state >> 26 keeps the top 6 bits (0 to 63), so every character falls between '0' and
        // 'o'.
        c = QLatin1Char(char('0' + (state >> 26)));
    }
    image.setText(QStringLiteral("Comment"), text);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100); // uncompressed, so the text really takes room
    return bytes;
}

// A picture with no alpha saved as XPM, for the vlc entry that names a .xpm pixmap by absolute
// path.
QByteArray xpm(int side, const QColor &colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "XPM");
    return bytes;
}

// A 16x16 square filled with colour; colour.name() gives "#rrggbb". The same bytes serve xterm's
// scalable icon and krita's misnamed .png.
QByteArray svg(const QColor &colour)
{
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                      "<rect width=\"16\" height=\"16\" fill=\"")
        + colour.name().toLatin1() + "\"/></svg>\n";
}

// A missing or unreadable file reads as an empty array, so a comparison fails instead of the test
// stopping.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each size of a package gets its own colour, so the centre pixel tells which source was used. For
// hello, blue 16, red 48, green 64 and yellow 256: an expected green means the 64x64 picture won.
const QColor green(0, 160, 0);
const QColor red(200, 0, 0);
const QColor blue(0, 0, 200);
const QColor yellow(230, 200, 0);
const QColor magenta(255, 0, 255);
const QColor cyan(0, 200, 200);
const QColor grey(120, 120, 120);
const QColor olive(110, 110, 0);
const QColor brown(140, 70, 20);
const QColor navy(0, 0, 110);
const QColor purple(110, 0, 110);
const QColor teal(0, 110, 110);
const QColor orange(255, 140, 0);

} // namespace

int TestCatalogueIcons::runTool(const QString &programDir, const QStringList &extra)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SWC_CATALOGUE_ROOT"), m_root.path());
    tool.setProcessEnvironment(environment);
    // AppStream data beside the lists (a machine with the appstream package
    // has it) would add icons of its own: this test is about the other sources.
    tool.start(QStringLiteral(SWC_CATALOGUE_TOOL), QStringList{"--from-apt", programDir, "--no-appstream"} + extra);
    // Two minutes at most; on a timeout the output is not read, so m_stdout keeps the previous
    // run's text.
    if (!tool.waitForFinished(120000))
        return -1;
    m_stdout = tool.readAllStandardOutput();
    m_stderr = tool.readAllStandardError();
    // A crash counts as -1, so tests that compare against 0 or 1 fail.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QString TestCatalogueIcons::rootPath(const QString &relative) const
{
    return m_root.filePath(relative);
}

QString TestCatalogueIcons::iconPath(const QString &package) const
{
    // The icon file has no extension; the tests decode it as PNG whatever the source format was.
    return m_program.filePath(QStringLiteral("data/images/") + package + QStringLiteral("/icon"));
}

void TestCatalogueIcons::write(const QString &relative, const QByteArray &content)
{
    const QString path = rootPath(relative);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Compares the byte count so a short write fails the fixture.
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestCatalogueIcons::link(const QString &relative, const QString &target)
{
    const QString path = rootPath(relative);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // QFile::link(target, path) makes a symbolic link at path; target may be relative to the
    // link's folder (gnuchess) or absolute (secret).
    QVERIFY(QFile::link(target, path));
}

void TestCatalogueIcons::install(const QString &package, const QStringList &desktopFiles, const QString &listName)
{
    // Folder lines first, like a real dpkg list, then one /usr/share/applications line per desktop
    // file.
    QByteArray list = "/.\n/usr\n/usr/share\n/usr/share/applications\n/usr/share/doc/" + package.toUtf8() + "\n";
    for (const QString &file : desktopFiles)
        list += "/usr/share/applications/" + file.toUtf8() + "\n";
    write(QStringLiteral("var/lib/dpkg/info/") + (listName.isEmpty() ? package + QStringLiteral(".list") : listName),
          list);
}

void TestCatalogueIcons::desktopEntry(const QString &file, const QString &icon, const QByteArray &extra)
{
    // extra lands in the main group. The trailing action group carries a second Icon=not-this-one
    // that no expected result uses.
    write(QStringLiteral("usr/share/applications/") + file,
          "[Desktop Entry]\nType=Application\nName=Fixture\nExec=true\nIcon=" + icon.toUtf8() + "\n" + extra
              + "\n[Desktop Action other]\nIcon=not-this-one\n");
}

void TestCatalogueIcons::themeIcon(const QString &size, const QString &name, const QColor &colour)
{
    // The side comes from the size name: "256x256" gives "256", then 256.
    const int side = size.section(QLatin1Char('x'), 0, 0).toInt();
    write(QStringLiteral("usr/share/icons/hicolor/%1/apps/%2.png").arg(size, name), png(side, side, colour));
}

void TestCatalogueIcons::appStreamIcon(const QString &size, const QString &file, int side, const QColor &colour)
{
    // Cache files are named "<package>_<icon>.png"; side is passed separately from the size
    // folder.
    write(QStringLiteral("var/lib/swcatalog/icons/debian-bookworm-main/%1/%2").arg(size, file), png(side, side, colour));
}

void TestCatalogueIcons::buildFixture()
{
    // secret lies outside usr/share; mousepad's theme link and stellarium's cache link both point
    // at it and must yield no icon.
    const QString secret = rootPath(QStringLiteral("secret/secret.png"));
    write(QStringLiteral("secret/secret.png"), png(64, 64, orange));
    // This entry lies outside usr/share/applications; scribus's entry links to it, and the scribus
    // theme picture means a followed link would produce an icon.
    write(QStringLiteral("secret/evil.desktop"), "[Desktop Entry]\nType=Application\nIcon=scribus\n");
    themeIcon(QStringLiteral("64x64"), QStringLiteral("scribus"), orange);

    install(QStringLiteral("hello"), {QStringLiteral("hello.desktop")});
    desktopEntry(QStringLiteral("hello.desktop"), QStringLiteral("hello-app"));
    // Four sizes in four colours; the expected green shows that 64x64 is taken first.
    for (const auto &size : {std::make_pair("16x16", blue), std::make_pair("48x48", red),
                             std::make_pair("64x64", green), std::make_pair("256x256", yellow)})
        themeIcon(QLatin1String(size.first), QStringLiteral("hello-app"), size.second);

    install(QStringLiteral("gimp"), {QStringLiteral("gimp.desktop")});
    // Icon= carries a .png suffix and there is no 64x64 picture, so the expected red 48x48 is the
    // next choice.
    desktopEntry(QStringLiteral("gimp.desktop"), QStringLiteral("gimp.png"));
    themeIcon(QStringLiteral("16x16"), QStringLiteral("gimp"), blue);
    themeIcon(QStringLiteral("48x48"), QStringLiteral("gimp"), red);
    themeIcon(QStringLiteral("256x256"), QStringLiteral("gimp"), yellow);

    install(QStringLiteral("inkscape"), {QStringLiteral("org.inkscape.Inkscape.desktop")});
    desktopEntry(QStringLiteral("org.inkscape.Inkscape.desktop"), QStringLiteral("inkscape"));
    themeIcon(QStringLiteral("16x16"), QStringLiteral("inkscape"), blue);
    // With no 64 or 48 picture, the expected yellow means the 256x256 picture is scaled down
    // rather than the 128x128 one.
    themeIcon(QStringLiteral("128x128"), QStringLiteral("inkscape"), red);
    themeIcon(QStringLiteral("256x256"), QStringLiteral("inkscape"), yellow);

    install(QStringLiteral("xterm"), {QStringLiteral("debian-xterm.desktop")});
    desktopEntry(QStringLiteral("debian-xterm.desktop"), QStringLiteral("xterm-color"));
    themeIcon(QStringLiteral("16x16"), QStringLiteral("xterm-color"), blue);
    // Only a 16x16 PNG beside the SVG; the expected magenta 64x64 means the SVG is drawn in
    // preference.
    write(QStringLiteral("usr/share/icons/hicolor/scalable/apps/xterm-color.svg"), svg(magenta));

    install(QStringLiteral("vlc"), {QStringLiteral("vlc.desktop")});
    desktopEntry(QStringLiteral("vlc.desktop"), QStringLiteral("/usr/share/pixmaps/vlc-fixture.xpm"));
    // A 32x32 pixmap is kept at 32x32, not enlarged.
    write(QStringLiteral("usr/share/pixmaps/vlc-fixture.xpm"), xpm(32, cyan));

    install(QStringLiteral("frozen-bubble"), {QStringLiteral("frozen-bubble.desktop")});
    desktopEntry(QStringLiteral("frozen-bubble.desktop"), QStringLiteral("frozen-bubble"));
    // No theme picture, so the pixmaps folder is searched by name; the 40x40 size stays.
    write(QStringLiteral("usr/share/pixmaps/frozen-bubble.png"), png(40, 40, grey));

    install(QStringLiteral("gedit"), {QStringLiteral("org.gnome.gedit.desktop")});
    // An absolute path under /etc, which the expectations refuse.
    desktopEntry(QStringLiteral("org.gnome.gedit.desktop"), QStringLiteral("/etc/gedit.png"));
    write(QStringLiteral("etc/gedit.png"), png(64, 64, orange));

    install(QStringLiteral("mousepad"), {QStringLiteral("mousepad.desktop")});
    desktopEntry(QStringLiteral("mousepad.desktop"), QStringLiteral("mousepad"));
    link(QStringLiteral("usr/share/icons/hicolor/64x64/apps/mousepad.png"), secret);

    install(QStringLiteral("gnuchess"), {QStringLiteral("gnuchess.desktop")});
    desktopEntry(QStringLiteral("gnuchess.desktop"), QStringLiteral("gnuchess"));
    write(QStringLiteral("usr/share/pixmaps/gnuchess-real.png"), png(64, 64, olive));
    // From hicolor/64x64/apps, four ".." steps reach usr/share, so this link stays inside
    // usr/share and is followed.
    link(QStringLiteral("usr/share/icons/hicolor/64x64/apps/gnuchess.png"), QStringLiteral("../../../../pixmaps/gnuchess-real.png"));

    install(QStringLiteral("abiword"), {QStringLiteral("abiword.desktop")});
    // The named theme icon does not exist, so the expected brown comes from the AppStream cache.
    desktopEntry(QStringLiteral("abiword.desktop"), QStringLiteral("abiword-missing"));
    appStreamIcon(QStringLiteral("64x64"), QStringLiteral("abiword_abiword.png"), 64, brown);

    // gnome-mines has no dpkg list; three cache pictures, and the expected navy shows the 64x64
    // folder comes first. This file must also be copied byte for byte.
    appStreamIcon(QStringLiteral("64x64"), QStringLiteral("gnome-mines_org.gnome.Mines.png"), 64, navy);
    appStreamIcon(QStringLiteral("128x128"), QStringLiteral("gnome-mines_gnome-mines.png"), 128, yellow);
    appStreamIcon(QStringLiteral("48x48"), QStringLiteral("gnome-mines_gnome-mines.png"), 48, red);
    // Only a 128x128 picture, expected scaled to 64x64.
    appStreamIcon(QStringLiteral("128x128"), QStringLiteral("supertux_supertux.png"), 128, purple);
    link(QStringLiteral("var/lib/swcatalog/icons/debian-bookworm-main/64x64/stellarium_stellarium.png"), secret);
    // Debian 12 keeps /var/lib/app-info as a link to the same cache.
    link(QStringLiteral("var/lib/app-info"), QStringLiteral("swcatalog"));

    // A list qualified with the host architecture counts as installed.
    install(QStringLiteral("kpat"), {QStringLiteral("org.kde.kpat.desktop")}, QStringLiteral("kpat:") + m_arch + ".list");
    desktopEntry(QStringLiteral("org.kde.kpat.desktop"), QStringLiteral("kpat"));
    themeIcon(QStringLiteral("64x64"), QStringLiteral("kpat"), teal);

    // A list for another architecture does not, so xboard gets no icon despite its theme picture.
    install(QStringLiteral("xboard"), {QStringLiteral("xboard.desktop")}, QStringLiteral("xboard:otherarch.list"));
    desktopEntry(QStringLiteral("xboard.desktop"), QStringLiteral("xboard"));
    themeIcon(QStringLiteral("64x64"), QStringLiteral("xboard"), teal);

    install(QStringLiteral("dosbox"), {QStringLiteral("dosbox.desktop"), QStringLiteral("dosbox-app.desktop")});
    // The first entry is NoDisplay=true; the expected green comes from the second, shown entry.
    desktopEntry(QStringLiteral("dosbox.desktop"), QStringLiteral("dosbox-hidden"), "NoDisplay=true\n");
    desktopEntry(QStringLiteral("dosbox-app.desktop"), QStringLiteral("dosbox-shown"));
    themeIcon(QStringLiteral("64x64"), QStringLiteral("dosbox-hidden"), red);
    themeIcon(QStringLiteral("64x64"), QStringLiteral("dosbox-shown"), green);

    install(QStringLiteral("audacity"), {QStringLiteral("audacity.desktop")});
    desktopEntry(QStringLiteral("audacity.desktop"), QStringLiteral("audacity"));
    // 5000x4 is expected to be refused as oversize.
    write(QStringLiteral("usr/share/icons/hicolor/256x256/apps/audacity.png"), png(5000, 4, red));

    install(QStringLiteral("gnome-chess"), {QStringLiteral("org.gnome.Chess.desktop")});
    desktopEntry(QStringLiteral("org.gnome.Chess.desktop"), QStringLiteral("gnome-chess"));
    // 256x64 scales to 64x16, keeping the 4:1 ratio.
    write(QStringLiteral("usr/share/icons/hicolor/256x256/apps/gnome-chess.png"), png(256, 64, navy));

    install(QStringLiteral("scribus"), {QStringLiteral("scribus.desktop")});
    // The entry itself is a link to evil.desktop outside applications.
    link(QStringLiteral("usr/share/applications/scribus.desktop"), rootPath(QStringLiteral("secret/evil.desktop")));

    install(QStringLiteral("krita"), {QStringLiteral("org.kde.krita.desktop")});
    desktopEntry(QStringLiteral("org.kde.krita.desktop"), QStringLiteral("krita"));
    // SVG bytes under a .png name, expected refused.
    write(QStringLiteral("usr/share/icons/hicolor/64x64/apps/krita.png"), svg(green));

    install(QStringLiteral("tuxpaint"), {QStringLiteral("tuxpaint.desktop")});
    // Type=Link is not an application, so no icon is expected.
    write(QStringLiteral("usr/share/applications/tuxpaint.desktop"), "[Desktop Entry]\nType=Link\nIcon=tuxpaint\n");
    themeIcon(QStringLiteral("64x64"), QStringLiteral("tuxpaint"), green);

    install(QStringLiteral("gnumeric"), {QStringLiteral("gnumeric.desktop")});
    desktopEntry(QStringLiteral("gnumeric.desktop"), QStringLiteral("gnumeric"));
    // The bloated picture must come out re-encoded below 4096 bytes.
    write(QStringLiteral("usr/share/icons/hicolor/64x64/apps/gnumeric.png"), bloatedPng());

    install(QStringLiteral("blender"), {QStringLiteral("blender.desktop")});
    desktopEntry(QStringLiteral("blender.desktop"), QStringLiteral("blender"));
    // The picture exists, but initTestCase makes blender's folder a link, so the run refuses it.
    themeIcon(QStringLiteral("64x64"), QStringLiteral("blender"), green);
}

void TestCatalogueIcons::initTestCase()
{
    QVERIFY(m_root.isValid() && m_program.isValid());
    QProcess dpkg;
    // The host's architecture names kpat's list; an empty answer stops the test case.
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    QVERIFY(dpkg.waitForFinished());
    m_arch = QString::fromLatin1(dpkg.readAllStandardOutput().trimmed());
    QVERIFY(!m_arch.isEmpty());
    buildFixture();

    // Icons already in the program directory before the run.
    const QString images = m_program.filePath(QStringLiteral("data/images"));
    // hello's old icon must be replaced, pingus keeps its icon because no source exists, and the
    // third name is not in the catalogue at all.
    for (const char *package : {"hello", "pingus", "no-such-package-in-debian"}) {
        QVERIFY(QDir().mkpath(images + QLatin1Char('/') + QLatin1String(package)));
        QFile old(images + QLatin1Char('/') + QLatin1String(package) + QStringLiteral("/icon"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(png(10, 10, blue));
    }
    QVERIFY(QDir().mkpath(rootPath(QStringLiteral("outside-images"))));
    // blender's folder is a link to outside-images inside the root; the run must not write through
    // it.
    QVERIFY(QFile::link(rootPath(QStringLiteral("outside-images")), images + QStringLiteral("/blender")));

    // If this first run fails, every later slot sees a half-filled folder.
    QCOMPARE(runTool(m_program.path()), 0);
    m_firstRun = m_stdout;
}

// The 14 are hello, gimp, inkscape, xterm, vlc, frozen-bubble, gnuchess, abiword, gnome-mines,
// supertux, kpat, dosbox, gnome-chess and gnumeric.
void TestCatalogueIcons::firstRunCounts()
{
    // 14 packages get an icon; blender's folder is a link and is refused.
    QVERIFY2(m_firstRun.contains(" 14 written, 0 unchanged, 1 refused"), m_firstRun.constData());
}

void TestCatalogueIcons::iconOfPackage_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QSize>("size"); // invalid: no icon file
    QTest::addColumn<QColor>("colour");
    QTest::newRow("64x64 theme picture first") << "hello" << QSize(64, 64) << green;
    QTest::newRow("then 48x48 (Icon= with a suffix)") << "gimp" << QSize(48, 48) << red;
    QTest::newRow("then the largest picture, scaled down") << "inkscape" << QSize(64, 64) << yellow;
    QTest::newRow("SVG drawn at 64x64 before small pictures") << "xterm" << QSize(64, 64) << magenta;
    QTest::newRow("absolute path under /usr/share, XPM") << "vlc" << QSize(32, 32) << cyan;
    QTest::newRow("pixmaps folder by name") << "frozen-bubble" << QSize(40, 40) << grey;
    QTest::newRow("absolute path outside /usr/share refused") << "gedit" << QSize() << QColor();
    QTest::newRow("theme link out of /usr/share refused") << "mousepad" << QSize() << QColor();
    QTest::newRow("theme link inside /usr/share followed") << "gnuchess" << QSize(64, 64) << olive;
    QTest::newRow("AppStream cache when the entry's icon is missing") << "abiword" << QSize(64, 64) << brown;
    QTest::newRow("AppStream cache for a package not installed, 64x64 first") << "gnome-mines" << QSize(64, 64) << navy;
    QTest::newRow("AppStream 128x128 scaled down") << "supertux" << QSize(64, 64) << purple;
    QTest::newRow("AppStream link out of the cache refused") << "stellarium" << QSize() << QColor();
    // pingus has no list or picture in the fixture, so its seeded 10x10 blue icon remains.
    QTest::newRow("nothing found: the old icon stays") << "pingus" << QSize(10, 10) << blue;
    QTest::newRow("dpkg list of the native architecture") << "kpat" << QSize(64, 64) << teal;
    QTest::newRow("another architecture's list is not installed") << "xboard" << QSize() << QColor();
    QTest::newRow("shown entry before a hidden one") << "dosbox" << QSize(64, 64) << green;
    QTest::newRow("oversize picture refused") << "audacity" << QSize() << QColor();
    QTest::newRow("aspect ratio kept") << "gnome-chess" << QSize(64, 16) << navy;
    QTest::newRow("desktop entry linked out of applications refused") << "scribus" << QSize() << QColor();
    QTest::newRow("SVG under a .png name refused") << "krita" << QSize() << QColor();
    QTest::newRow("entry that is no application ignored") << "tuxpaint" << QSize() << QColor();
}

// An invalid size means the icon must not exist; otherwise the file is decoded as PNG and its size
// and centre pixel are checked, e.g. gnome-chess at 64x16 samples (32, 8).
void TestCatalogueIcons::iconOfPackage()
{
    QFETCH(QString, package);
    QFETCH(QSize, size);
    QFETCH(QColor, colour);
    const QString path = iconPath(package);
    if (!size.isValid()) {
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        return;
    }
    QImage icon;
    QVERIFY(icon.loadFromData(readAll(path), "PNG"));
    QCOMPARE(icon.size(), size);
    QCOMPARE(icon.pixelColor(size.width() / 2, size.height() / 2).rgba(), colour.rgba());
}

void TestCatalogueIcons::fittingPngKeptUnlessBloated()
{
    // The 64x64 cache PNG already fits, so it must be copied unchanged rather than re-encoded.
    QCOMPARE(readAll(iconPath(QStringLiteral("gnome-mines"))),
             readAll(rootPath(QStringLiteral("var/lib/swcatalog/icons/debian-bookworm-main/64x64/"
                                             "gnome-mines_org.gnome.Mines.png"))));
    // Guards the fixture: below 80 KB the gnumeric check would prove nothing.
    QVERIFY(bloatedPng().size() > 80 * 1024);
    const QByteArray gnumeric = readAll(iconPath(QStringLiteral("gnumeric")));
    QVERIFY2(gnumeric.size() < 4096, QByteArray::number(gnumeric.size()).constData());
    QImage icon;
    QVERIFY(icon.loadFromData(gnumeric, "PNG"));
    QCOMPARE(icon.size(), QSize(64, 64));
    QCOMPARE(icon.pixelColor(10, 10).rgba(), QColor(0, 90, 180).rgba());
    // The re-encoded icon keeps the picture but drops the Comment text.
    QVERIFY(icon.text(QStringLiteral("Comment")).isEmpty());
}

void TestCatalogueIcons::iconsItDidNotMakeStay()
{
    // A package it finds no icon for, and a folder of a package that is not
    // in the catalogue: both keep what they had.
    QCOMPARE(readAll(iconPath(QStringLiteral("pingus"))), png(10, 10, blue));
    QCOMPARE(readAll(iconPath(QStringLiteral("no-such-package-in-debian"))), png(10, 10, blue));
}

void TestCatalogueIcons::symlinkedPackageFolderIsLeftAlone()
{
    QVERIFY(QDir(rootPath(QStringLiteral("outside-images"))).isEmpty());
    // The refusal of blender's linked folder is reported on stderr.
    QVERIFY2(m_stderr.contains("is not a plain folder"), m_stderr.constData());
}

void TestCatalogueIcons::secondRunChangesNothing()
{
    // An unchanged modification time shows the second run did not rewrite hello's icon.
    const QDateTime before = QFileInfo(iconPath(QStringLiteral("hello"))).lastModified();
    QCOMPARE(runTool(m_program.path()), 0);
    QVERIFY2(m_stdout.contains(" 0 written, 14 unchanged"), m_stdout.constData());
    QCOMPARE(QFileInfo(iconPath(QStringLiteral("hello"))).lastModified(), before);
}

void TestCatalogueIcons::failedRunLeavesOldIcons()
{
    const QByteArray oldHello = readAll(iconPath(QStringLiteral("hello")));
    // Recolours hello's 64x64 picture red so the next run has a new icon to write.
    themeIcon(QStringLiteral("64x64"), QStringLiteral("hello-app"), red);
    // The new catalogue file cannot be made: the run fails after staging icons.
    const QString blocker = m_program.filePath(QStringLiteral("softwarecenter2.db.new/x"));
    // The x inside keeps the folder in the way of the catalogue file non-empty.
    QVERIFY(QDir().mkpath(blocker));
    QCOMPARE(runTool(m_program.path()), 1);
    // rmdir works only on an empty folder, so x goes first.
    QVERIFY(QDir(blocker).removeRecursively() && QDir().rmdir(m_program.filePath(QStringLiteral("softwarecenter2.db.new"))));
    QCOMPARE(readAll(iconPath(QStringLiteral("hello"))), oldHello);
    // After the failed run only files named icon may remain, hidden ones included, so no staged
    // file is left behind.
    QDirIterator files(m_program.filePath(QStringLiteral("data/images")), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        QCOMPARE(QFileInfo(files.next()).fileName(), QStringLiteral("icon"));

    // Once the catalogue can be written again the new icon arrives.
    QCOMPARE(runTool(m_program.path()), 0);
    QImage icon;
    QVERIFY(icon.loadFromData(readAll(iconPath(QStringLiteral("hello"))), "PNG"));
    QCOMPARE(icon.pixelColor(32, 32).rgba(), red.rgba());
    // Puts hello-app's picture back to green as buildFixture made it.
    themeIcon(QStringLiteral("64x64"), QStringLiteral("hello-app"), green);
}

void TestCatalogueIcons::noIconsOption()
{
    QTemporaryDir program;
    // A fresh, empty program folder: the catalogue is still written, but no data folder is made.
    QCOMPARE(runTool(program.path(), {QStringLiteral("--no-icons")}), 0);
    QVERIFY(QFileInfo::exists(program.filePath(QStringLiteral("softwarecenter2.db"))));
    QVERIFY(!QFileInfo::exists(program.filePath(QStringLiteral("data"))));
}

void TestCatalogueIcons::unwritableImagesFolderFailsTheRun()
{
    QTemporaryDir program;
    QVERIFY(QDir().mkpath(program.filePath(QStringLiteral("data"))));
    // A plain file stands where the images folder must go. The run must fail, mention --no-icons,
    // and leave no catalogue behind.
    QFile notAFolder(program.filePath(QStringLiteral("data/images")));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    QCOMPARE(runTool(program.path()), 1);
    QVERIFY2(m_stderr.contains("cannot create") && m_stderr.contains("--no-icons"), m_stderr.constData());
    QVERIFY(!QFileInfo::exists(program.filePath(QStringLiteral("softwarecenter2.db"))));
}

void TestCatalogueIcons::safeFolderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "gimp" << true;
    // Plus signs, dashes and dots inside a name are accepted.
    QTest::newRow("Debian punctuation") << "g++-12.x" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent") << ".." << false;
    // A leading dot is refused, as is "..".
    QTest::newRow("hidden") << ".config" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("climbing") << "../../etc" << false;
    QTest::newRow("absolute") << "/etc" << false;
    // 256 characters exceed the 255-byte limit most file systems put on a single name.
    QTest::newRow("too long for a folder name") << QString(256, QLatin1Char('a')) << false;
}

void TestCatalogueIcons::safeFolderNames()
{
    QFETCH(QString, name);
    QTEST(IconStaging::isSafeFolderName(name), "safe");
}

void TestCatalogueIcons::unsafeNameIsNeverWritten()
{
    QTemporaryDir base;
    const QString images = base.filePath(QStringLiteral("program/data/images"));
    IconStaging staging(images);
    // "../escaped" would resolve to program/data/escaped, which must not exist afterwards.
    QCOMPARE(staging.stage(QStringLiteral("../escaped"), png(8, 8, red)), IconStaging::Result::Refused);
    QCOMPARE(staging.stage(QStringLiteral("fine"), png(8, 8, red)), IconStaging::Result::Staged);
    QVERIFY(staging.commit());
    QVERIFY(!QFileInfo::exists(base.filePath(QStringLiteral("program/data/escaped"))));
    // After commit the staged bytes appear unchanged under fine/icon.
    QCOMPARE(readAll(images + QStringLiteral("/fine/icon")), png(8, 8, red));
}

QTEST_GUILESS_MAIN(TestCatalogueIcons)
#include "test_catalogue_icons.moc"
