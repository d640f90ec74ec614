#include "store/HomeRows.h"

#include "store/WellKnownApplications.h"

namespace {

// The well-known list as a table of its own: (software, place).
SqlCondition knownTable(const QStringList &wellKnown)
{
    SqlCondition known;
    const QStringList names = wellKnown.mid(0, WellKnownApplications::maxNames);
    if (names.isEmpty()) {
        known.text = QStringLiteral("with known(software, place) as (select null, null where 0) ");
        return known;
    }
    known.text = QStringLiteral("with known(software, place) as (values ")
        + QStringLiteral("(?, ?),").repeated(names.size()).chopped(1) + QStringLiteral(") ");
    for (int place = 0; place < names.size(); ++place)
        known.values << names.at(place) << place;
    return known;
}

} // namespace

const QStringList &HomeRows::notApplicationPatterns()
{
    // Debian's names for the parts of a program that are not the program:
    // its data, headers, documents, debug symbols, shared files and
    // translations, and libraries (libreoffice is the one application whose
    // name starts with "lib").
    static const QStringList patterns{
        QStringLiteral("*-data"),   QStringLiteral("*-data-*"), QStringLiteral("*-dev"),
        QStringLiteral("*-doc"),    QStringLiteral("*-doc-*"),  QStringLiteral("*-dbg"),
        QStringLiteral("*-dbgsym"), QStringLiteral("*-common"), QStringLiteral("*-l10n"),
        QStringLiteral("*-l10n-*"), QStringLiteral("lib*"),
    };
    return patterns;
}

QString HomeRows::applicationTest()
{
    QStringList tests;
    for (const QString &pattern : notApplicationPatterns()) {
        if (pattern == QLatin1String("lib*"))
            tests << QStringLiteral("(i.software glob 'lib*' and i.software not glob 'libreoffice*')");
        else
            tests << QStringLiteral("i.software glob '%1'").arg(pattern);
    }
    return QStringLiteral("not (") + tests.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

QString HomeRows::familiarity(const Catalogue &catalogue)
{
    // Listed first, in the list's order; then the better described; then
    // the more translated (one name a line for every other language);
    // then the more downloaded.
    QString completeness;
    if (catalogue.textTable && catalogue.completeness)
        completeness = QStringLiteral("ifnull(t.completeness, 0)");
    else // an older tool's catalogue: what isoftware tells of it
        completeness = QStringLiteral("((i.title glob '*[一-鿿]*') + (ifnull(i.long_desc, '') <> ''))");
    QString order = QStringLiteral("k.place is null, k.place, ") + completeness + QStringLiteral(" desc, ");
    if (catalogue.textTable)
        order += QStringLiteral("length(ifnull(t.names, '')) - length(replace(ifnull(t.names, ''), char(10), '')) "
                                "+ (ifnull(t.names, '') <> '') desc, ");
    return order + QStringLiteral("i.totalDownloadedCount desc, i.id");
}

SqlCondition HomeRows::select(const QStringList &wellKnown, const Catalogue &catalogue)
{
    SqlCondition statement = knownTable(wellKnown);
    statement.text += QStringLiteral("select i.* from isoftware i left join known k on k.software = i.software ");
    if (catalogue.textTable)
        statement.text += QStringLiteral("left join isoftware_text t on t.software = i.software ");
    return statement;
}

SqlCondition HomeRows::desktopApplications(const QStringList &wellKnown, const Catalogue &catalogue, qint64 source,
                                           int count)
{
    SqlCondition statement = select(wellKnown, catalogue);
    statement.text += QStringLiteral("where i.isLocalSource = ? and ")
        + (catalogue.textTable ? QStringLiteral("(k.place is not null or t.desktopApp = 1)")
                               : QStringLiteral("k.place is not null"))
        + QStringLiteral(" and ") + applicationTest() + QStringLiteral(" order by ") + familiarity(catalogue)
        + QStringLiteral(" limit ?");
    statement.values << source << count;
    return statement;
}

SqlCondition HomeRows::topRated(const QStringList &wellKnown, const Catalogue &catalogue, qint64 source, int count)
{
    SqlCondition statement = select(wellKnown, catalogue);
    statement.text += QStringLiteral("where i.isLocalSource = ? and i.ratercount > 0 and ") + applicationTest()
        + QStringLiteral(" order by cast(i.score as real) / i.ratercount desc, ") + familiarity(catalogue)
        + QStringLiteral(" limit ?");
    statement.values << source << count;
    return statement;
}
