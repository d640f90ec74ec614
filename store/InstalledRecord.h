#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"

#include <QString>

// Builds the installed-software rows: which field comes from where is
// decided here only. The command is always the package's own installed
// desktop entry's, which the caller looks up (no catalogue or server text
// is ever one).
class InstalledRecord
{
public:
    // A package installed from a catalogue entry (an install or upgrade
    // task, a terminal install, a server's install report shaped as an
    // entry): the entry's fields, both versions the entry's, used now.
    static SoftwareModel fromEntry(const ISoftwareModel &entry, qint16 status, const QString &command);
    // A package found on the machine: its versions and status as the
    // machine has them; the catalogue's fields when it knows the package
    // (record 1), otherwise "not from the catalogue" (record 0, method and
    // category -1, a system package).
    static SoftwareModel fromMachine(SoftwareModel machineRow, const ISoftwareModel *entry, const QString &command);
    // When dpkg installed the package (its file list's change time), in ms
    // since the epoch; now when dpkg has no list for it.
    static qint64 installedTimeOf(const QString &packageName);
};
