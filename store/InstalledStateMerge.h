#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"

#include <QList>

// Puts the installed-software store's status of each catalogue entry into
// its softwareStatus. Rows come newest installation first and the first row
// of a package wins; entries without a row keep their softwareStatus.
class InstalledStateMerge final
{
public:
    static void apply(QList<ISoftwareModel> &entries, const QList<SoftwareModel> &installedRows);
};
