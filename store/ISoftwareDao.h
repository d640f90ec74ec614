#pragma once

#include "store/BaseManager.h"
#include "store/HomeRows.h"
#include "store/ISoftwareModel.h"
#include "store/PageModel.h"
#include "store/SearchClauses.h"
#include "store/SqlCondition.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>

class StoreFrame;

// Read-only queries over the catalogue (isoftware). Every list query except
// findBySoftware and listAllDescriptions shows only the rows whose
// isLocalSource equals offlineState, so nothing while it is -1.
//
// Keywords arrive escaped for LIKE with "/" ("/" doubled, "%" as "/%");
// every value is bound, and sort fields and directions are taken only from
// a fixed set, so no criterion can change the statement.
//
// The keyword searches (searchByKeyword, searchSorted, searchPage) match
// the package name, the title and the synopsis, and the other-language
// names and keywords where the catalogue has isoftware_text. Within equal
// values of the chosen sort key, entries come by relevance (SearchClauses)
// and desktop applications before other packages; without a sort key,
// relevance is the order. Keywords of three characters or more are looked
// up in the search index (SearchIndex) when it is fresh, with the same
// result as the scan. A paged search as the pages make it is answered from
// the search table (SearchTable, TableSearch) once that is loaded for the
// catalogue, with the same count, entries and order as its statements.
class ISoftwareDao : public BaseManager<ISoftwareDao, ISoftwareModel>
{
public:
    explicit ISoftwareDao(QObject *parent = nullptr);

    ISoftwareModel findBySoftware(const QString &software);
    QList<ISoftwareModel> listTop(qint32 count);
    QList<ISoftwareModel> searchByKeyword(const QString &keyword);
    QList<ISoftwareModel> listByCategory(qint64 categoryId);
    QList<ISoftwareModel> listCatalogue();
    QList<ISoftwareModel> listRecommended();
    // Number of visible entries per categoryId, counted by SQLite instead
    // of reading the whole catalogue.
    QHash<qint64, int> countByCategory();
    QList<ISoftwareModel> listAllDescriptions();
    // The entries of these packages, whatever their source (as
    // listAllDescriptions, restricted to the names).
    QList<ISoftwareModel> listDescriptionsOf(const QStringList &softwareNames);
    QList<ISoftwareModel> searchSorted(qint64 categoryId, const QString &keyword,
                                       const QString &sortField, const QString &sort);
    PageModel searchPage(const ISoftwareModel &criteria, int pageNo, int pageSize);
    qint16 installedStatusOf(const QString &packageName);
    // The home page's second row (HomeRows): up to `count` visible
    // applications, the listed well-known ones first in the list's order,
    // then the desktop applications of isoftware_text by how fully AppStream
    // describes them; never a data, -dev, -doc, -dbg, -common, -l10n or
    // library package.
    QList<ISoftwareModel> listDesktopApplications(qint32 count, const QStringList &wellKnown);
    // Its rated form: only entries with ratings, the best average first.
    QList<ISoftwareModel> listTopRatedApplications(qint32 count, const QStringList &wellKnown);

    SqlCondition buildCondition(const QVariantMap &criteria) override;
    QList<ISoftwareModel> queryList(const QString &statementName, const QVariantMap &criteria) override;
    int queryCount(const QString &statementName, const QVariantMap &criteria) override;

    // " order by ..." for an accepted sort field and direction, else empty.
    // Accepted fields: the columns of isoftware and "score/ratercount";
    // accepted directions: empty, "asc", "desc".
    static QString orderClause(const QString &sortField, const QString &sort);
    // The criteria map of a search record: its column fields as text plus
    // keyword, sortField and sort.
    static QVariantMap criteriaOf(const ISoftwareModel &criteria);

private:
    QList<ISoftwareModel> searchList(const QString &keyword,
                                     const std::function<SqlCondition(SearchClauses::Features)> &statementFor);
    // The condition for what the open catalogue offers (the text table, the
    // search index); countOnly leaves the order out. buildCondition(criteria)
    // is this for a bare catalogue table.
    SqlCondition buildCondition(const QVariantMap &criteria, SearchClauses::Features features, bool countOnly);
    // select + that condition, after the clause that the condition refers
    // to (SearchClauses::textHits).
    SqlCondition statementOf(const QString &select, const QVariantMap &criteria, SearchClauses::Features features,
                             bool countOnly);
    QList<ISoftwareModel> listQuery(const QString &connectionName, const QString &sql,
                                    const QVariantList &values);
    static QList<ISoftwareModel> listQuery(StoreFrame &frame, const QString &sql, const QVariantList &values);
    // A home row's statement for what the open catalogue holds.
    QList<ISoftwareModel> homeRow(const std::function<SqlCondition(const HomeRows::Catalogue &)> &statementFor);
    // The catalogue entries of these rows, in this order.
    static QList<ISoftwareModel> entriesInOrder(StoreFrame &frame, const QVector<qint64> &rowids);
    static bool hasCatalogueColumns(const SqliteStatement &statement);
};
