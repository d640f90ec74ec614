/*
 * Collects the file lists the catalogue is built from, matching the file names APT writes with
 * glob patterns. inFolder takes components, icon archives, and Chinese and English translations
 * from one folder. defaults tries APT's lists folder first. Only when that folder holds no
 * Components file does defaults add the catalogue files of the metadata pool folders under root,
 * keeping the lists folder's translations. Components files are filtered by architecture on both
 * paths.
 */
#include "AppStreamSources.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const char *const poolFolders[] = {"/var/lib/swcatalog/yaml", "/var/lib/app-info/yaml",
                                   "/usr/share/swcatalog/yaml", "/usr/share/app-info/yaml"};

// Only readable regular files are returned, sorted by name, as full paths; a missing folder gives
// an empty list.
QStringList filesIn(const QString &folder, const QStringList &patterns)
{
    QStringList files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// A Components file of another architecture (APT may fetch several) would
// only repeat the same components.
bool isForArchitecture(const QString &path, const QString &nativeArch)
{
    const QString name = QFileInfo(path).fileName();
    const int at = name.indexOf(QLatin1String("Components-"));
    // Names without "Components-" are kept. So is every file when the native architecture is
    // unknown.
    if (at < 0 || nativeArch.isEmpty())
        return true;
    // 11 is the length of "Components-", and the architecture runs to the next dot:
    // "x_Components-amd64.yml.gz" gives "amd64".
    const QString arch = name.mid(at + 11).section(QLatin1Char('.'), 0, 0);
    return arch == nativeArch || arch == QLatin1String("all");
}

QStringList componentFiles(const QString &folder, const QStringList &patterns, const QString &nativeArch)
{
    QStringList files;
    for (const QString &path : filesIn(folder, patterns)) {
        if (isForArchitecture(path, nativeArch))
            files << path;
    }
    return files;
}

const QStringList componentPatterns = {QStringLiteral("*Components-*.yml"), QStringLiteral("*Components-*.yml.gz"),
                                       QStringLiteral("*Components-*.yml.xz")};

QStringList translationFiles(const QString &folder)
{
    // APT percent-encodes the underscore as "%5f" in the names it writes, so both spellings are
    // matched; the ".*" forms match the compressed variants.
    return filesIn(folder, {QStringLiteral("*Translation-zh_CN"), QStringLiteral("*Translation-zh_CN.*"),
                            QStringLiteral("*Translation-zh%5fCN"), QStringLiteral("*Translation-zh%5fCN.*")});
}

QStringList englishTranslationFiles(const QString &folder)
{
    return filesIn(folder, {QStringLiteral("*Translation-en"), QStringLiteral("*Translation-en.*")});
}

} // namespace

AppStreamSources AppStreamSources::inFolder(const QString &folder, const QString &nativeArch)
{
    AppStreamSources sources;
    if (folder.isEmpty())
        return sources; // never the working directory
    sources.components = componentFiles(folder, componentPatterns, nativeArch);
    sources.iconArchives = filesIn(folder, {QStringLiteral("*icons-64x64.tar.gz")});
    sources.translations = translationFiles(folder);
    sources.englishDescriptions = englishTranslationFiles(folder);
    sources.origin = folder;
    return sources;
}

AppStreamSources AppStreamSources::defaults(const QString &listsFolder, const QString &root,
                                            const QString &nativeArch)
{
    // When the lists folder has Components files, its full result is returned and the pool is not
    // read.
    AppStreamSources sources = inFolder(listsFolder, nativeArch);
    if (!sources.components.isEmpty())
        return sources;
    sources.iconArchives.clear(); // icons of other catalogue files would not match
    QSet<QString> seen;
    for (const char *folder : poolFolders) {
        // Pool folders that do not exist, or that resolve to one already read, are skipped.
        const QString canonical = QFileInfo(root + QLatin1String(folder)).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        // The pool takes any YAML file, not only APT's "Components-" names. Such names pass the
        // architecture filter unchanged.
        sources.components << componentFiles(canonical,
                                             {QStringLiteral("*.yml"), QStringLiteral("*.yml.gz"),
                                              QStringLiteral("*.yml.xz")},
                                             nativeArch);
    }
    // origin stays empty when neither the lists folder nor the pool has catalogue files.
    sources.origin = sources.components.isEmpty() ? QString() : QStringLiteral("the metadata pool");
    return sources;
}
