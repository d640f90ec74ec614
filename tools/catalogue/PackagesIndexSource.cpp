/*
 * Reads a Debian Packages index into catalogue entries, keeping one entry per package name at the
 * highest version seen. FileFd picks the decompressor from the file's extension. pkgTagFile hands
 * read() one stanza at a time. A hash of each name's position lets a higher version replace the
 * earlier entry in place. A failure leaves a message for error() and empties APT's global error
 * stack, so later APT calls do not inherit it.
 */
#include "PackagesIndexSource.h"

#include "CatalogueDefaults.h"
#include "DebianDescription.h"

#include <apt-pkg/configuration.h>
#include <apt-pkg/debversion.h>
#include <apt-pkg/error.h>
#include <apt-pkg/fileutl.h>
#include <apt-pkg/tagfile.h>

#include <QHash>

namespace {

// Trimmed value of a stanza field; a field the stanza lacks gives an empty string.
QString field(pkgTagSection &section, const char *name)
{
    return QString::fromStdString(section.FindS(name)).trimmed();
}

} // namespace

QString PackagesIndexSource::error() const
{
    return m_error;
}

bool PackagesIndexSource::read(const QString &indexPath, QList<ISoftwareModel> &entries, qint64 checkedTime)
{
    FileFd file;
    if (!file.Open(indexPath.toStdString(), FileFd::ReadOnly, FileFd::Extension)) {
        _error->Discard();
        m_error = QStringLiteral("cannot read ") + indexPath;
        return false;
    }
    pkgTagFile tags(&file);
    pkgTagSection section;
    // Holds only names added by this call, so entries already in the list before the call are
    // never replaced.
    QHash<QString, int> indexByName;
    while (tags.Step(section)) {
        ISoftwareModel entry;
        entry.software = field(section, "Package");
        entry.cversion = field(section, "Version");
        if (entry.software.isEmpty() || entry.cversion.isEmpty())
            continue;
        const auto known = indexByName.constFind(entry.software);
        // With 1.2 read first, a later 1.0 or a repeated 1.2 is dropped here, while a later 1.3
        // goes on and replaces it.
        if (known != indexByName.constEnd()
            && debVS.CmpVersion(entries.at(*known).cversion.toStdString(), entry.cversion.toStdString()) >= 0)
            continue;
        // Clamped to the qint32 range; a Size that is missing or not a number gives 0.
        entry.size = static_cast<qint32>(qMin(field(section, "Size").toLongLong(), 0x7fffffffLL));
        entry.author = field(section, "Maintainer");
        entry.homepage = field(section, "Homepage");
        entry.archiveurl = field(section, "Filename");
        entry.origin = QStringLiteral("local");
        entry.isLocalSource = 1;
        // The raw value holds both the synopsis line and the extended lines, which
        // DebianDescription splits.
        const DebianDescription description(QString::fromStdString(section.FindS("Description")));
        entry.short_desc = description.synopsis();
        entry.long_desc = description.extended();
        CatalogueDefaults::apply(entry, field(section, "Section"), field(section, "Priority"), checkedTime);
        // Replacing at the stored index keeps the list position of the name's first stanza.
        if (known != indexByName.constEnd()) {
            entries[*known] = entry;
        } else {
            indexByName.insert(entry.software, entries.size());
            entries.append(entry);
        }
    }
    // Step() returns false both at the end of the file and on a parse error; only a pending APT
    // error tells the two apart.
    if (_error->PendingError()) {
        std::string message;
        _error->PopMessage(message);
        _error->Discard();
        m_error = QStringLiteral("cannot parse ") + indexPath + QStringLiteral(": ") + QString::fromStdString(message);
        return false;
    }
    return true;
}
