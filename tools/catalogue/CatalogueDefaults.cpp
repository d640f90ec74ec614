/*
 * Sets the catalogue columns of an entry that no package field supplies, overwriting whatever was
 * there before. The exceptions are title and presenter, which are filled only when they are empty.
 */
#include "CatalogueDefaults.h"

#include "SectionCategories.h"

void CatalogueDefaults::apply(ISoftwareModel &entry, const QString &section, const QString &priority,
                              qint64 checkedTime)
{
    if (entry.title.isEmpty())
        entry.title = entry.software;
    entry.categoryId = SectionCategories::categoryOf(section);
    entry.checkedTime = checkedTime;
    entry.score = 0.0;
    entry.ratercount = 0;
    entry.status = 1;
    entry.recommend = 0; // the tool marks its recommended list afterwards
    if (entry.presenter.isEmpty())
        entry.presenter = entry.origin.isEmpty() ? QStringLiteral("Debian") : entry.origin;
    entry.auditor = entry.presenter;
    entry.verified = 1;
    entry.downloadedCount = 0;
    entry.totalDownloadedCount = 0;
    entry.prevDownloadedCount = 0;
    entry.totalUninstalledCount = 0;
    entry.method = 1;
    // A priority of "required" or "important" gives isSys 1; any other value, such as "optional"
    // or an empty one, gives 0.
    entry.isSys = (priority == QLatin1String("required") || priority == QLatin1String("important")) ? 1 : 0;
}
