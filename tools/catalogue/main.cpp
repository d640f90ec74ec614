// swcenter-catalogue: writes the catalogue databases of swcenter.
//
//   swcenter-catalogue --from-apt <programdir> [--no-icons]
//       softwarecenter2.db and softwarecenter3.db in <programdir>, from the
//       package lists APT already has (entries with isLocalSource 0), and
//       the packages' icons in <programdir>/data/images/<package>/icon.
//   swcenter-catalogue --local-repo <repodir>
//       the same two files in <repodir>/softcenter/, from the index
//       <repodir>/softcenter/Packages (entries with isLocalSource 1).
//   --data-version <n>  the number stored in the version table
//                       (default: today as yyyyMMdd).
//
// SWC_CATALOGUE_ROOT (tests only): a folder that stands for "/" when the
// icons are looked up (desktop entries, icon theme, dpkg lists, AppStream).

#include "AptCatalogueSource.h"
#include "CatalogueWriter.h"
#include "PackageIcons.h"
#include "PackagesIndexSource.h"
#include "SectionCategories.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <memory>

namespace {

int fail(const QString &message)
{
    QTextStream(stderr) << "swcenter-catalogue: " << message << '\n';
    return 1;
}

QString packagesIndexIn(const QString &softcenter)
{
    for (const char *name : {"Packages", "Packages.gz", "Packages.xz"}) {
        const QString path = QDir(softcenter).filePath(QString::fromLatin1(name));
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

void numberEntries(QList<ISoftwareModel> &entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const ISoftwareModel &a, const ISoftwareModel &b) { return a.software < b.software; });
    qint64 id = 1;
    for (ISoftwareModel &entry : entries)
        entry.id = id++;
}

QStringList packageNames(const QList<ISoftwareModel> &entries)
{
    QStringList names;
    names.reserve(entries.size());
    for (const ISoftwareModel &entry : entries)
        names << entry.software;
    return names;
}

// Drawing SVG icons needs a QGuiApplication (text uses the font database;
// without one it crashes). The tool never shows a window, so that one runs
// on the offscreen platform. Without icons a QCoreApplication is enough
// and keeps the plain database runs free of the GUI's start-up.
bool mayDrawIcons(int argc, char **argv)
{
    bool fromApt = false;
    bool noIcons = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        fromApt = fromApt || argument == "--from-apt" || argument.startsWith("--from-apt=");
        noIcons = noIcons || argument == "--no-icons";
    }
    return fromApt && !noIcons;
}

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    if (!mayDrawIcons(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

struct Options
{
    QString target;
    bool fromApt = false;
    bool icons = true;
    qint64 version = 0;
};

// Exit status of wrong usage, or -1 when the options are fine.
int parseOptions(const QCoreApplication &app, Options &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the catalogue databases of swcenter."));
    parser.addHelpOption();
    const QCommandLineOption fromApt(QStringLiteral("from-apt"),
                                     QStringLiteral("Write the catalogue of APT's package lists, and the "
                                                    "packages' icons, into <dir>."),
                                     QStringLiteral("dir"));
    const QCommandLineOption localRepo(QStringLiteral("local-repo"),
                                       QStringLiteral("Write the catalogue of <dir>/softcenter/Packages into "
                                                      "<dir>/softcenter/."),
                                       QStringLiteral("dir"));
    const QCommandLineOption dataVersion(QStringLiteral("data-version"),
                                         QStringLiteral("Catalogue data version (default: today as yyyyMMdd)."),
                                         QStringLiteral("n"));
    const QCommandLineOption noIcons(QStringLiteral("no-icons"),
                                     QStringLiteral("With --from-apt: leave <dir>/data/images alone."));
    parser.addOptions({fromApt, localRepo, dataVersion, noIcons});
    parser.process(app);

    if (parser.isSet(fromApt) == parser.isSet(localRepo)) {
        QTextStream(stderr) << parser.helpText();
        return 2;
    }
    options.version = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLongLong();
    if (parser.isSet(dataVersion)) {
        bool ok = false;
        options.version = parser.value(dataVersion).toLongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("--data-version needs a whole number"));
    }
    options.fromApt = parser.isSet(fromApt);
    options.icons = options.fromApt && !parser.isSet(noIcons);
    options.target = options.fromApt ? parser.value(fromApt)
                                     : QDir(parser.value(localRepo)).filePath(QStringLiteral("softcenter"));
    return -1;
}

bool readEntries(const Options &options, qint64 now, QList<ISoftwareModel> &entries, QString &nativeArch,
                 QString &error)
{
    if (options.fromApt) {
        AptCatalogueSource source;
        const bool ok = source.read(entries, now);
        error = source.error();
        nativeArch = source.nativeArchitecture();
        return ok;
    }
    const QString index = packagesIndexIn(options.target);
    if (index.isEmpty()) {
        error = QStringLiteral("no Packages index in ") + options.target;
        return false;
    }
    PackagesIndexSource source;
    const bool ok = source.read(index, entries, now);
    error = source.error();
    return ok;
}

void printWarnings(const QStringList &warnings)
{
    for (const QString &warning : warnings)
        QTextStream(stderr) << "swcenter-catalogue: " << warning << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("swcenter-catalogue"));
    Options options;
    const int usage = parseOptions(*app, options);
    if (usage >= 0)
        return usage;
    if (options.icons && !qobject_cast<QGuiApplication *>(app.get()))
        return fail(QStringLiteral("icons need --from-apt as its own argument"));

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<ISoftwareModel> entries;
    QString nativeArch;
    QString error;
    if (!readEntries(options, now, entries, nativeArch, error))
        return fail(error);
    numberEntries(entries);

    // Icons are staged first and put in place only after the databases, so
    // a failure anywhere leaves the old icons and the old catalogue.
    std::unique_ptr<PackageIcons> icons;
    if (options.icons) {
        icons = std::make_unique<PackageIcons>(qEnvironmentVariable("SWC_CATALOGUE_ROOT"), nativeArch,
                                               QDir(options.target).filePath(QStringLiteral("data/images")));
        if (!icons->stage(packageNames(entries)))
            return fail(icons->error() + QStringLiteral(" (--no-icons leaves the icons out)"));
    }
    CatalogueWriter writer;
    if (!writer.write(options.target, entries, SectionCategories::categories(now), options.version))
        return fail(writer.error()); // the staged icons go with `icons`
    QTextStream(stdout) << "swcenter-catalogue: " << entries.size() << " entries written to "
                        << QDir(options.target).absolutePath() << '\n';
    if (!icons)
        return 0;
    printWarnings(icons->warnings());
    if (!icons->commit())
        return fail(QStringLiteral("the catalogue is new, but not every icon: ") + icons->error());
    QTextStream(stdout) << "swcenter-catalogue: " << icons->summary() << '\n';
    return 0;
}
