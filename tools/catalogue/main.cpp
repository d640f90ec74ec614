// swcenter-catalogue: writes the catalogue databases of swcenter.
//
//   swcenter-catalogue --from-apt <programdir>
//       softwarecenter2.db and softwarecenter3.db in <programdir>, from the
//       package lists APT already has (entries with isLocalSource 0).
//   swcenter-catalogue --local-repo <repodir>
//       the same two files in <repodir>/softcenter/, from the index
//       <repodir>/softcenter/Packages (entries with isLocalSource 1).
//   --data-version <n>  the number stored in the version table
//                       (default: today as yyyyMMdd).

#include "AptCatalogueSource.h"
#include "CatalogueWriter.h"
#include "PackagesIndexSource.h"
#include "SectionCategories.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("swcenter-catalogue"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the catalogue databases of swcenter."));
    parser.addHelpOption();
    const QCommandLineOption fromApt(QStringLiteral("from-apt"),
                                     QStringLiteral("Write the catalogue of APT's package lists into <dir>."),
                                     QStringLiteral("dir"));
    const QCommandLineOption localRepo(QStringLiteral("local-repo"),
                                       QStringLiteral("Write the catalogue of <dir>/softcenter/Packages into "
                                                      "<dir>/softcenter/."),
                                       QStringLiteral("dir"));
    const QCommandLineOption dataVersion(QStringLiteral("data-version"),
                                         QStringLiteral("Catalogue data version (default: today as yyyyMMdd)."),
                                         QStringLiteral("n"));
    parser.addOptions({fromApt, localRepo, dataVersion});
    parser.process(app);

    if (parser.isSet(fromApt) == parser.isSet(localRepo)) {
        QTextStream(stderr) << parser.helpText();
        return 2;
    }
    qint64 version = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLongLong();
    if (parser.isSet(dataVersion)) {
        bool ok = false;
        version = parser.value(dataVersion).toLongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("--data-version needs a whole number"));
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<ISoftwareModel> entries;
    QString target;
    if (parser.isSet(fromApt)) {
        target = parser.value(fromApt);
        AptCatalogueSource source;
        if (!source.read(entries, now))
            return fail(source.error());
    } else {
        target = QDir(parser.value(localRepo)).filePath(QStringLiteral("softcenter"));
        const QString index = packagesIndexIn(target);
        if (index.isEmpty())
            return fail(QStringLiteral("no Packages index in ") + target);
        PackagesIndexSource source;
        if (!source.read(index, entries, now))
            return fail(source.error());
    }
    numberEntries(entries);
    CatalogueWriter writer;
    if (!writer.write(target, entries, SectionCategories::categories(now), version))
        return fail(writer.error());
    QTextStream(stdout) << "swcenter-catalogue: " << entries.size() << " entries written to "
                        << QDir(target).absolutePath() << '\n';
    return 0;
}
