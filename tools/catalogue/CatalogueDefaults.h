#pragma once

#include "store/ISoftwareModel.h"

#include <QString>

// Fills the columns of a generated catalogue entry that no package field
// gives: category from the section, no ratings or downloads yet, not
// recommended, essential packages as system.
class CatalogueDefaults final
{
public:
    static void apply(ISoftwareModel &entry, const QString &section, const QString &priority,
                      qint64 checkedTime);
};
