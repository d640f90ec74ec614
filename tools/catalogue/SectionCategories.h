#pragma once

#include "store/SoftCategoryModel.h"

#include <QList>
#include <QString>

// The categories of a generated catalogue and the Debian sections that fall
// into each. An area prefix ("contrib/", "non-free/") is ignored; unknown
// sections land in "其他".
class SectionCategories final
{
public:
    static QList<SoftCategoryModel> categories(qint64 timestamp);
    static qint64 categoryOf(const QString &section);
};
