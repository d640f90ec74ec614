#pragma once

#include "store/ISoftwareModel.h"
#include "store/OfflineComment.h"
#include "store/PageModel.h"
#include "store/SoftCategoryModel.h"
#include "store/SoftwareModel.h"

#include <QHash>
#include <QList>
#include <QString>

// The JSON texts that pages and the main window receive. Keys and value
// types are fixed: a 64-bit value marked "text" below is written as its
// decimal string, everything else numeric as a JSON number.
class JsonForms final
{
public:
    // Form 1: catalogue entries with their task state (40 keys, no id),
    // written directly as text for speed (see JsonTextWriter); a task with
    // a message (progressText, such as why it failed) has it as a 41st key.
    static QString catalogueList(const QList<ISoftwareModel> &entries);
    // Form 2: installed rows, categoryId as text, no softwareId.
    static QString installedList(const QList<SoftwareModel> &rows);
    // Form 3: {"id": softwareId text, "v": version}; useNewVersion picks nv over cv.
    static QString versionPairs(const QList<SoftwareModel> &rows, bool useNewVersion);
    // Form 4: the short installed summary.
    static QString installedSummary(const QList<SoftwareModel> &rows);
    // Form 5: categories.
    static QString categoryList(const QList<SoftCategoryModel> &categories);
    // Form 6: per category its id, title and the number of entries in it.
    static QString categorySummary(const QList<SoftCategoryModel> &categories,
                                   const QList<ISoftwareModel> &entries);
    // The same from counts per category id.
    static QString categorySummary(const QList<SoftCategoryModel> &categories, const QHash<qint64, int> &counts);
    // Form 7: offline comments for upload.
    static QString offlineCommentList(const QList<OfflineComment> &comments);
    // Form 8: one page of a paged search; "{}" when the page holds no entry.
    static QString page(const PageModel &page);
};
