/*
 * Reads the package catalogue from APT's cache through libapt-pkg. After initialising APT's
 * configuration and system, read picks one version per native-architecture package: the policy's
 * candidate, else the first listed. It builds an entry from each version's record and stores the
 * md5 of each translated description by package name. Versions are sorted by the list file and
 * offset they come from, so record reads run forward. Descriptions are read afterwards in their
 * own sorted pass. The native architecture, lists folder and md5 map are filled during read and
 * stay empty until it gets past the cache build.
 */
#include "AptCatalogueSource.h"

#include "CatalogueDefaults.h"
#include "DebianDescription.h"

#include <apt-pkg/cachefile.h>
#include <apt-pkg/configuration.h>
#include <apt-pkg/error.h>
#include <apt-pkg/init.h>
#include <apt-pkg/pkgrecords.h>
#include <apt-pkg/pkgsystem.h>
#include <apt-pkg/policy.h>

#include <algorithm>
#include <vector>
#include <string>

namespace {

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

QString priorityName(unsigned char priority)
{
    // Only required and important are told apart; every other priority maps to "optional".
    switch (priority) {
    case pkgCache::State::Required: return QStringLiteral("required");
    case pkgCache::State::Important: return QStringLiteral("important");
    default: return QStringLiteral("optional");
    }
}

// Records of one kind in file order: the lists are compressed, and reading
// them in order keeps every seek forward instead of decompressing from the
// start each time.
template<typename FileIterator>
bool inFileOrder(const FileIterator &a, const FileIterator &b)
{
    // Orders by the package file's index first, then by the record's offset within that file.
    if (a->File != b->File)
        return a->File < b->File;
    return a->Offset < b->Offset;
}

// Descriptions are stored once per text and may live in another list (a
// Translation file) than the version, so they are read in a second ordered
// pass.
void readDescriptions(pkgRecords &records, const std::vector<pkgCache::VerIterator> &versions,
                      QList<ISoftwareModel> &entries, int firstEntry)
{
    // Each lookup pairs a description's file position with its entry's index. versions[i] matches
    // entries[firstEntry + i] because read appends entries in the order of versions.
    std::vector<std::pair<pkgCache::DescFileIterator, int>> lookups;
    for (size_t i = 0; i < versions.size(); ++i) {
        pkgCache::DescIterator description = versions[i].TranslatedDescription();
        // A version with no description, or whose description has no file, keeps the texts entryOf
        // gave it.
        if (!description.end() && !description.FileList().end())
            lookups.emplace_back(description.FileList(), firstEntry + static_cast<int>(i));
    }
    std::sort(lookups.begin(), lookups.end(),
              [](const auto &a, const auto &b) { return inFileOrder(a.first, b.first); });
    for (const auto &lookup : lookups) {
        pkgRecords::Parser &parser = records.Lookup(lookup.first);
        const DebianDescription full(text(parser.LongDesc()));
        ISoftwareModel &entry = entries[lookup.second];
        // The synopsis parsed from the long description is used, and the parser's ShortDesc only
        // when that synopsis is empty.
        entry.short_desc = full.synopsis().isEmpty() ? text(parser.ShortDesc()) : full.synopsis();
        entry.long_desc = full.extended();
    }
}

ISoftwareModel entryOf(pkgRecords &records, const pkgCache::VerIterator &version, qint64 checkedTime)
{
    ISoftwareModel entry;
    entry.software = text(version.ParentPkg().Name());
    entry.cversion = text(version.VerStr());
    // Sizes above 2147483647 are clamped so they do not wrap when narrowed to qint32.
    entry.size = static_cast<qint32>(qMin<unsigned long long>(version->Size, 0x7fffffffULL));
    // Origin, component and the record come from the first file that lists the version.
    const pkgCache::PkgFileIterator file = version.FileList().File();
    entry.origin = text(file.Origin());
    entry.component = text(file.Component());
    pkgRecords::Parser &parser = records.Lookup(version.FileList());
    entry.author = text(parser.Maintainer());
    entry.homepage = text(parser.Homepage());
    entry.archiveurl = text(parser.FileName());
    CatalogueDefaults::apply(entry, text(version.Section()), priorityName(version->Priority), checkedTime);
    return entry;
}

} // namespace

QString AptCatalogueSource::error() const
{
    return m_error;
}

QString AptCatalogueSource::nativeArchitecture() const
{
    return m_nativeArch;
}

QString AptCatalogueSource::listsFolder() const
{
    return m_listsFolder;
}

const QHash<QString, QString> &AptCatalogueSource::descriptionMd5() const
{
    return m_descriptionMd5;
}

bool AptCatalogueSource::read(QList<ISoftwareModel> &entries, qint64 checkedTime)
{
    // If either step fails, no entries are added and m_error explains why.
    if (!pkgInitConfig(*_config) || !pkgInitSystem(*_config, _system)) {
        m_error = QStringLiteral("cannot initialise APT");
        return false;
    }
    pkgCacheFile cacheFile;
    // No progress reporting, and the false flag asks for no lock.
    cacheFile.BuildCaches(nullptr, false);
    pkgCache *cache = cacheFile.GetPkgCache();
    pkgPolicy *policy = cache ? cacheFile.GetPolicy() : nullptr;
    if (!cache || !policy) {
        std::string message;
        // Only the first queued APT error message goes into m_error.
        _error->PopMessage(message);
        m_error = QStringLiteral("cannot build the package cache: ") + text(message);
        return false;
    }
    const std::string nativeArch = _config->Find("APT::Architecture");
    m_nativeArch = text(nativeArch);
    m_listsFolder = text(_config->FindDir("Dir::State::lists"));
    std::vector<pkgCache::VerIterator> versions;
    for (pkgCache::PkgIterator package = cache->PkgBegin(); !package.end(); ++package) {
        // Packages of other architectures are skipped, so each package name is read once.
        if (nativeArch != package.Arch())
            continue;
        pkgCache::VerIterator version = policy->GetCandidateVer(package);
        // When the policy offers no candidate, the first version in the package's list is used.
        if (version.end())
            version = package.VersionList();
        if (!version.end() && !version.FileList().end())
            versions.push_back(version); // the rest are purely virtual
    }
    std::sort(versions.begin(), versions.end(), [](const pkgCache::VerIterator &a, const pkgCache::VerIterator &b) {
        return inFileOrder(a.FileList(), b.FileList());
    });
    pkgRecords records(*cache);
    entries.reserve(entries.size() + static_cast<int>(versions.size()));
    // entries may already hold items; firstEntry marks where this read's entries begin, for
    // readDescriptions.
    const int firstEntry = entries.size();
    for (const pkgCache::VerIterator &version : versions) {
        entries.append(entryOf(records, version, checkedTime));
        const pkgCache::DescIterator description = version.TranslatedDescription();
        // The md5 identifies the description text, and AppStreamMerge uses it to pick the matching
        // translation.
        if (!description.end())
            m_descriptionMd5.insert(entries.last().software, text(description.md5()));
    }
    readDescriptions(records, versions, entries, firstEntry);
    // Messages APT queued during the reads are discarded, and read reports success.
    _error->Discard();
    return true;
}
