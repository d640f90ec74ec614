// swcenter-catalogue: writes the catalogue databases of swcenter.
//
//   swcenter-catalogue --from-apt <programdir> [--no-icons]
//                      [--appstream <folder> | --no-appstream]
//       softwarecenter2.db and softwarecenter3.db in <programdir>, from the
//       package lists APT already has (entries with isLocalSource 0) with
//       their AppStream data and Chinese descriptions, and the packages'
//       icons in <programdir>/data/images/<package>/icon.
//   swcenter-catalogue --local-repo <repodir>
//       the same two files in <repodir>/softcenter/, from the index
//       <repodir>/softcenter/Packages (entries with isLocalSource 1).
//   --data-version <n>  the number stored in the version table
//                       (default: today as yyyyMMdd).
//   --recommended <file> the packages to recommend, one a line (default:
//                       <programdir>/data/recommended.txt, else the tool's).
//
// SWC_CATALOGUE_ROOT (tests only): a folder that stands for "/" when the
// icons are looked up (desktop entries, icon theme, dpkg lists, AppStream).

#include "AppStreamCatalogue.h"
#include "AppStreamMerge.h"
#include "AppStreamSources.h"
#include "AptCatalogueSource.h"
#include "AptTranslations.h"
#include "DebianDescription.h"
#include "CatalogueWriter.h"
#include "Dep11IconArchive.h"
#include "InstalledApplications.h"
#include "PackageIcons.h"
#include "PackagesIndexSource.h"
#include "RecommendedList.h"
#include "SectionCategories.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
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
    bool appStream = true;
    QString appStreamFolder; // empty: the defaults
    QString recommended;     // empty: the defaults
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
    const QCommandLineOption appStream(QStringLiteral("appstream"),
                                       QStringLiteral("With --from-apt: read the DEP-11 files and Chinese "
                                                      "translations in <folder> (default: beside APT's lists, "
                                                      "else the metadata pool)."),
                                       QStringLiteral("folder"));
    const QCommandLineOption noAppStream(QStringLiteral("no-appstream"),
                                         QStringLiteral("With --from-apt: no AppStream data, no translations."));
    const QCommandLineOption recommended(QStringLiteral("recommended"),
                                         QStringLiteral("Recommend the packages named in <file>, one a line."),
                                         QStringLiteral("file"));
    parser.addOptions({fromApt, localRepo, dataVersion, noIcons, appStream, noAppStream, recommended});
    parser.process(app);

    if (parser.isSet(fromApt) == parser.isSet(localRepo) || (parser.isSet(appStream) && parser.isSet(noAppStream))
        || ((parser.isSet(appStream) || parser.isSet(noAppStream)) && !parser.isSet(fromApt))) {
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
    options.appStream = options.fromApt && !parser.isSet(noAppStream);
    options.appStreamFolder = parser.value(appStream);
    if (parser.isSet(appStream) && !QFileInfo(options.appStreamFolder).isDir())
        return fail(QStringLiteral("--appstream needs a folder: ") + options.appStreamFolder);
    options.recommended = parser.value(recommended);
    options.target = options.fromApt ? parser.value(fromApt)
                                     : QDir(parser.value(localRepo)).filePath(QStringLiteral("softcenter"));
    return -1;
}

// What --from-apt knows beyond the entries.
struct AptContext
{
    QString nativeArch;
    QString listsFolder;
    QHash<QString, QString> descriptionMd5;
};

void printWarnings(const QStringList &warnings)
{
    for (const QString &warning : warnings)
        QTextStream(stderr) << "swcenter-catalogue: " << warning << '\n';
}

bool readEntries(const Options &options, qint64 now, QList<ISoftwareModel> &entries, AptContext &apt,
                 QString &error)
{
    if (options.fromApt) {
        AptCatalogueSource source;
        const bool ok = source.read(entries, now);
        error = source.error();
        apt.nativeArch = source.nativeArchitecture();
        apt.listsFolder = source.listsFolder();
        apt.descriptionMd5 = source.descriptionMd5();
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


// Names the recommended entries; a missing list only warns: the
// catalogue is whole without recommendations.
bool markRecommended(const Options &options, QList<ISoftwareModel> &entries, QString &error)
{
    const QString path = RecommendedList::locate(options.recommended, options.fromApt ? options.target : QString());
    if (path.isEmpty()) {
        QTextStream(stderr) << "swcenter-catalogue: no recommended list found; nothing is recommended\n";
        return true;
    }
    RecommendedList list;
    if (!list.read(path)) {
        error = list.error();
        return false;
    }
    for (ISoftwareModel &entry : entries)
        entry.recommend = list.contains(entry.software) ? 1 : 0;
    return true;
}

// The AppStream side of --from-apt: the sources found, the components read
// and the archive members that are the packages' icons.
struct AppStreamData
{
    AppStreamSources sources;
    AppStreamCatalogue catalogue;
    AptTranslations translations;
    QHash<QString, QString> iconMembers; // package -> member of the icon archives
};

// Debian 12's package lists carry only the synopsis; the extended text is
// in APT's Translation-en lists, which the package cache reads only when
// Acquire::Languages names English. Read them directly, as the Chinese ones,
// for the entries still without a description.
void fillEnglishDescriptions(const QStringList &files, const QHash<QString, QString> &descriptionMd5,
                             QList<ISoftwareModel> &entries)
{
    if (files.isEmpty())
        return;
    AptTranslations english;
    english.read(files, QStringLiteral("en"));
    printWarnings(english.warnings());
    int filled = 0;
    for (ISoftwareModel &entry : entries) {
        if (!entry.long_desc.isEmpty())
            continue;
        const QString text = english.description(entry.software, descriptionMd5.value(entry.software));
        entry.long_desc = DebianDescription(text).extended();
        filled += entry.long_desc.isEmpty() ? 0 : 1;
    }
    QTextStream(stdout) << "swcenter-catalogue: " << filled << " descriptions from APT's English lists\n";
}

QList<CatalogueText> mergeAppStream(const Options &options, const AptContext &apt, const QString &root,
                                    AppStreamData &data, QList<ISoftwareModel> &entries)
{
    if (!options.appStream)
        return {};
    data.sources = options.appStreamFolder.isEmpty()
        ? AppStreamSources::defaults(apt.listsFolder, root, apt.nativeArch)
        : AppStreamSources::inFolder(options.appStreamFolder, apt.nativeArch);
    data.translations.read(data.sources.translations, QStringLiteral("zh_CN"));
    data.catalogue.read(data.sources.components);
    printWarnings(data.translations.warnings() + data.catalogue.warnings());
    for (auto it = data.catalogue.byPackage().cbegin(); it != data.catalogue.byPackage().cend(); ++it) {
        if (!it->icon64.isEmpty())
            data.iconMembers.insert(it.key(), it->icon64);
    }
    fillEnglishDescriptions(data.sources.englishDescriptions, apt.descriptionMd5, entries);
    AppStreamMerge merge(data.catalogue, data.translations, apt.descriptionMd5);
    const QList<CatalogueText> texts = merge.apply(entries);
    QTextStream(stdout) << "swcenter-catalogue: " << merge.summary() << " (from "
                        << (data.sources.origin.isEmpty() ? QStringLiteral("nowhere") : data.sources.origin) << ")\n";
    return texts;
}

// The command "打开" starts, for installed applications.
int fillCommands(const InstalledApplications &applications, const AppStreamCatalogue &catalogue,
                 QList<ISoftwareModel> &entries)
{
    int filled = 0;
    for (ISoftwareModel &entry : entries) {
        if (!applications.isInstalled(entry.software))
            continue;
        entry.cmd = applications.commandOf(entry.software, catalogue.byPackage().value(entry.software).desktopFile);
        filled += entry.cmd.isEmpty() ? 0 : 1;
    }
    return filled;
}

QSet<QString> valuesOf(const QHash<QString, QString> &hash)
{
    QSet<QString> values;
    for (const QString &value : hash)
        values.insert(value);
    return values;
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
    AptContext apt;
    QString error;
    if (!readEntries(options, now, entries, apt, error) || !markRecommended(options, entries, error))
        return fail(error);
    const QString root = qEnvironmentVariable("SWC_CATALOGUE_ROOT");
    AppStreamData appStream;
    const QList<CatalogueText> texts = mergeAppStream(options, apt, root, appStream, entries);
    std::unique_ptr<InstalledApplications> applications;
    if (options.fromApt) {
        applications = std::make_unique<InstalledApplications>(root, apt.nativeArch);
        const int commands = fillCommands(*applications, appStream.catalogue, entries);
        QTextStream(stdout) << "swcenter-catalogue: " << commands << " installed applications can be opened\n";
    }
    numberEntries(entries);

    // Icons are staged first and put in place only after the databases, so
    // a failure anywhere leaves the old icons and the old catalogue.
    std::unique_ptr<Dep11IconArchive> archive;
    std::unique_ptr<PackageIcons> icons;
    if (options.icons) {
        archive = std::make_unique<Dep11IconArchive>(appStream.sources.iconArchives, valuesOf(appStream.iconMembers));
        printWarnings(archive->warnings());
        icons = std::make_unique<PackageIcons>(root, *applications, *archive, appStream.iconMembers,
                                               QDir(options.target).filePath(QStringLiteral("data/images")));
        if (!icons->stage(packageNames(entries)))
            return fail(icons->error() + QStringLiteral(" (--no-icons leaves the icons out)"));
    }
    CatalogueWriter writer;
    if (!writer.write(options.target, entries, texts, SectionCategories::categories(now), options.version))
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
