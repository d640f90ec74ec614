#pragma once

#include "store/ISoftwareModel.h"

#include <QList>
#include <QString>

// One page of a paged catalogue search.
struct PageModel
{
    qint32 pageSize = 0;
    qint32 start = 0;            // index of the page's first entry in the whole result
    QList<ISoftwareModel> data;
    qint32 totalCount = 0;       // size of the whole result
    QString categoryName;
};

Q_DECLARE_METATYPE(PageModel)
