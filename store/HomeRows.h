#pragma once

#include "store/SqlCondition.h"

#include <QString>
#include <QStringList>

// The statements of the home page's second row: the desktop applications
// people know ("常用桌面应用") and, once entries are rated, the best rated
// ("评分最高"). Neither is ever ordered by name: the well-known list comes
// first in its own order (WellKnownApplications), then how fully AppStream
// describes an entry (isoftware_text.completeness: icon, Chinese name,
// description, screenshots), then in how many languages it is named, then
// downloads; the catalogue's id is only the last tie-break. Packages that
// are not applications (data, -dev, -doc, -dbg, -common, -l10n and library
// packages) are never in them, listed or not.
class HomeRows final
{
public:
    struct Catalogue
    {
        bool textTable = false;    // isoftware_text is there
        bool completeness = false; // with its completeness column
    };

    // Up to `count` visible entries: the listed ones, then the desktop
    // applications of the text table.
    static SqlCondition desktopApplications(const QStringList &wellKnown, const Catalogue &catalogue,
                                            qint64 source, int count);
    // Up to `count` visible rated entries (ratercount > 0), best average
    // first, then as above.
    static SqlCondition topRated(const QStringList &wellKnown, const Catalogue &catalogue, qint64 source,
                                 int count);

    // The package name test (on i.software) that keeps applications out of
    // the rest: glob patterns of the names that are never shown.
    static QString applicationTest();
    static const QStringList &notApplicationPatterns();

private:
    // The chosen entries among the candidates (a statement giving package
    // names) that pass the test, in the order firstOrder (order terms, each
    // followed by ", "), then familiarity.
    static SqlCondition select(const QStringList &wellKnown, const Catalogue &catalogue, const QString &candidates,
                               const QString &test, const QString &firstOrder, qint64 source, int count);
    static QString familiarity(const Catalogue &catalogue);
};
