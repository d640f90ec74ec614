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

SqlCondition HomeRows::select(const QStringList &wellKnown, const Catalogue &catalogue, const QString &candidates,
                              const QString &test, const QString &firstOrder, qint64 source, int count)
{
    // The order is worked out on a few columns of the candidates alone,
    // found through the package name's index; only the chosen rows are read
    // whole (descriptions make a catalogue row large).
    SqlCondition statement = knownTable(wellKnown);
    statement.text += QStringLiteral(", candidates(software) as materialized (") + candidates
        + QStringLiteral(") select i.* from (select i.rowid as chosen, row_number() over (order by ") + firstOrder
        + familiarity(catalogue)
        + QStringLiteral(") as turn from candidates c join isoftware i on i.software = c.software "
                         "left join known k on k.software = i.software ");
    if (catalogue.textTable)
        statement.text += QStringLiteral("left join isoftware_text t on t.software = i.software ");
    // "+": the source is tested on the rows found by name, never looked up
    // in the index of the category counts (all of one source's rows).
    statement.text += QStringLiteral("where +i.isLocalSource = ? and ") + test + QStringLiteral(" and ")
        + applicationTest()
        + QStringLiteral(" order by turn limit ?) r join isoftware i on i.rowid = r.chosen order by r.turn");
    statement.values << source << count;
    return statement;
}

SqlCondition HomeRows::desktopApplications(const QStringList &wellKnown, const Catalogue &catalogue, qint64 source,
                                           int count)
{
    const QString candidates = catalogue.textTable
        ? QStringLiteral("select software from known union select software from isoftware_text where desktopApp = 1")
        : QStringLiteral("select software from known");
    return select(wellKnown, catalogue, candidates, QStringLiteral("1"), QString(), source, count);
}

SqlCondition HomeRows::topRated(const QStringList &wellKnown, const Catalogue &catalogue, qint64 source, int count)
{
    // No index on the ratings: the one scan reads the name and the count.
    // Best average first, then familiarity.
    return select(wellKnown, catalogue, QStringLiteral("select software from isoftware where ratercount > 0"),
                  QStringLiteral("i.ratercount > 0"), QStringLiteral("cast(i.score as real) / i.ratercount desc, "),
                  source, count);
}
