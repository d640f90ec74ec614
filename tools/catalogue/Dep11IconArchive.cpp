/*
 * Reads each gzip-compressed tar archive in turn with libarchive. It walks the member headers and
 * copies only the wanted regular files into memory. m_icons maps a member name, without a leading
 * "./", to its bytes. Problems become warnings. A broken archive stops the reading of that archive
 * but keeps the icons already taken, and the later archives are still read.
 */
#include "Dep11IconArchive.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

struct ArchiveCloser
{
    // This deleter frees the reader on every return path of read().
    void operator()(archive *a) const { archive_read_free(a); }
};

// The member's data may come in several pieces.
bool readMember(archive *reader, QByteArray &content)
{
    qint64 done = 0;
    // content is already sized from the member header. The loop fills it piece by piece, and a
    // return of 0 before it is full (a short member) or a negative error return gives false.
    while (done < content.size()) {
        const la_ssize_t got = archive_read_data(reader, content.data() + done, size_t(content.size() - done));
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace

Dep11IconArchive::Dep11IconArchive(const QStringList &archives, const QSet<QString> &wantedNames)
{
    for (const QString &path : archives)
        read(path, wantedNames);
}

void Dep11IconArchive::read(const QString &path, const QSet<QString> &wantedNames)
{
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Opens the archive with 64 KiB read blocks.
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK) {
        m_warnings << path + QStringLiteral(": ") + QString::fromLocal8Bit(archive_error_string(reader.get()));
        return;
    }
    archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        // Members are matched by their whole name: a path in the archive can
        // never name anything but an icon here.
        QString name = QString::fromUtf8(archive_entry_pathname(entry));
        // For example, "./a/b.png" becomes "a/b.png", so both spellings match the same wanted
        // name.
        if (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        // The m_icons check makes the first archive holding a name win. Skipped members are never
        // read, and the next header call passes over their data.
        if (archive_entry_filetype(entry) != AE_IFREG || !wantedNames.contains(name) || m_icons.contains(name))
            continue;
        const la_int64_t size = archive_entry_size(entry);
        // Empty members are skipped. The 4 MiB cap bounds the memory used per icon and also keeps
        // the size within the int given to QByteArray below.
        if (size <= 0 || size > maxMemberBytes)
            continue;
        QByteArray content(static_cast<int>(size), Qt::Uninitialized);
        if (!readMember(reader.get(), content)) {
            m_warnings << path + QStringLiteral(": cannot read ") + name;
            // After a failed data read, the rest of this archive is left unread; icons taken from
            // it earlier stay.
            return;
        }
        m_icons.insert(name, content);
    }
    // A normal walk ends with ARCHIVE_EOF; any other status that stopped the loop is reported with
    // libarchive's message.
    if (status != ARCHIVE_EOF)
        m_warnings << path + QStringLiteral(": ") + QString::fromLocal8Bit(archive_error_string(reader.get()));
}

QByteArray Dep11IconArchive::icon(const QString &name) const
{
    return m_icons.value(name);
}

int Dep11IconArchive::size() const
{
    return m_icons.size();
}

QStringList Dep11IconArchive::warnings() const
{
    return m_warnings;
}
