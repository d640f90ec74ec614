/*
 * Fingerprints dpkg's status by calling stat on the status file and on the "updates" entry in the
 * same folder. Two stamps are equal only when both are valid or both are not and every recorded
 * figure matches: existence, inode, size, and the modification and change times in nanoseconds.
 */
#include "tasks/DpkgStatusStamp.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

DpkgStatusStamp DpkgStatusStamp::read(const QString &statusFile)
{
    DpkgStatusStamp stamp;
    // A read stamp is always valid, even when both files are missing. A default-constructed stamp
    // is never equal to a read one.
    stamp.m_valid = true;
    stamp.m_status = statOf(statusFile);
    stamp.m_updates = statOf(QFileInfo(statusFile).absolutePath() + QStringLiteral("/updates"));
    return stamp;
}

DpkgStatusStamp::FileTimes DpkgStatusStamp::statOf(const QString &path)
{
    FileTimes times;
    struct stat info;
    // When stat fails every field keeps its default, so two missing files compare equal.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return times;
    times.exists = true;
    times.inode = info.st_ino;
    times.size = info.st_size;
    // Seconds times 10^9 plus nanoseconds, which keeps changes within one second distinct.
    times.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    times.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return times;
}

bool DpkgStatusStamp::FileTimes::operator==(const FileTimes &other) const
{
    return exists == other.exists && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

bool DpkgStatusStamp::isValid() const
{
    return m_valid;
}

bool DpkgStatusStamp::operator==(const DpkgStatusStamp &other) const
{
    return m_valid == other.m_valid && m_status == other.m_status && m_updates == other.m_updates;
}

bool DpkgStatusStamp::operator!=(const DpkgStatusStamp &other) const
{
    return !(*this == other);
}
