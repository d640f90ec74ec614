#pragma once

#include <QString>
#include <QtGlobal>

// A cheap fingerprint of dpkg's record of installed packages: its status
// file and the journal folder beside it ("updates"). dpkg replaces the
// status file by renaming a new one over it and writes journal entries while
// it works, so any change of the installed set changes the fingerprint.
// Reading it costs two stat calls, against a second of CPU for a cache build.
class DpkgStatusStamp
{
public:
    DpkgStatusStamp() = default;

    static DpkgStatusStamp read(const QString &statusFile);

    bool isValid() const;
    bool operator==(const DpkgStatusStamp &other) const;
    bool operator!=(const DpkgStatusStamp &other) const;

private:
    struct FileTimes
    {
        bool exists = false;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileTimes &other) const;
    };
    static FileTimes statOf(const QString &path);

    bool m_valid = false;
    FileTimes m_status;
    FileTimes m_updates;
};
