/*
 * Reads APT translation lists into a map from package name to every (md5, translated description)
 * pair found, collecting one warning per unreadable or faulty file instead of failing. read() may
 * be called more than once; it appends to both the map and the warnings. The errors libapt leaves
 * on its global error stack are discarded after each file, so they do not carry into the next file
 * or into later APT calls. description() then picks one of the stored pairs.
 */
#include "AptTranslations.h"

#include <apt-pkg/error.h>
#include <apt-pkg/fileutl.h>
#include <apt-pkg/tagfile.h>

namespace {

QString field(pkgTagSection &section, const std::string &name)
{
    return QString::fromStdString(section.FindS(name.c_str()));
}

} // namespace

void AptTranslations::read(const QStringList &files, const QString &language)
{
    // For example, language "zh_CN" reads the "Description-zh_CN" field of each section.
    const std::string descriptionField = "Description-" + language.toStdString();
    for (const QString &path : files) {
        FileFd file;
        if (!file.Open(path.toStdString(), FileFd::ReadOnly, FileFd::Extension)) {
            // Discarding clears the failed open from libapt's global error stack, so the next file
            // starts without a stale error.
            _error->Discard();
            m_warnings << path + QStringLiteral(": cannot read");
            continue;
        }
        pkgTagFile tags(&file);
        pkgTagSection section;
        while (tags.Step(section)) {
            const QString package = field(section, "Package").trimmed();
            const QString description = field(section, descriptionField);
            // A section without a package name or with a blank translation is skipped. A package
            // met in several files or sections gets one Translation per section, in reading order,
            // so description() tries the earliest first.
            if (!package.isEmpty() && !description.trimmed().isEmpty())
                m_byPackage[package].append({field(section, "Description-md5").trimmed(), description});
        }
        // Only the first pending message is reported; the Discard below drops any others.
        if (_error->PendingError()) {
            std::string message;
            _error->PopMessage(message);
            m_warnings << path + QStringLiteral(": ") + QString::fromStdString(message);
        }
        _error->Discard();
    }
}

QString AptTranslations::description(const QString &package, const QString &md5) const
{
    const auto found = m_byPackage.constFind(package);
    if (found == m_byPackage.constEnd())
        return QString();
    for (const Translation &translation : *found) {
        // A missing md5 on either side matches anything, so md5 "" returns the package's first
        // stored translation; otherwise only an exact md5 match counts.
        if (md5.isEmpty() || translation.md5.isEmpty() || translation.md5 == md5)
            return translation.description;
    }
    return QString();
}

// Counts packages, not translations: a package with two translations counts once.
int AptTranslations::size() const
{
    return m_byPackage.size();
}

QStringList AptTranslations::warnings() const
{
    return m_warnings;
}
