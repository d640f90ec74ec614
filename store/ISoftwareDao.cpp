/*
 * Reads catalogue entries (the isoftware table) through the named SQLite connections and turns
 * them into ISoftwareModel lists, counts and pages. Each read opens a StoreFrame on its connection
 * and prepares a SqliteStatement. It builds entries with ISoftwareModel::fromCatalogueRow once
 * hasCatalogueColumns has accepted the row width. Keyword searches go through runSearch, which
 * first tries a statement built for the attached search index; if SQLite fails that statement,
 * runSearch clears the rows already delivered and runs the scanning form instead. queryList and
 * queryCount first ask tableSearchOf whether the in-memory search table can answer the criteria,
 * and fall back to statements assembled by buildCondition when it cannot. offlineState is the
 * source value that isLocalSource tests compare against throughout.
 */
#include "store/ISoftwareDao.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/KeywordPattern.h"
#include "store/SearchClauses.h"
#include "store/SearchIndex.h"
#include "store/SearchTable.h"
#include "store/SqliteStatement.h"
#include "store/StoreFrame.h"
#include "store/StoreLog.h"
#include "store/TableSearch.h"

#include <QDebug>
#include <QSqlError>

#include <sqlite3.h>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The only statement names queryList and queryCount serve; any other name gives an empty list or
// zero without touching the database.
const QString searchStatement = QStringLiteral("search_isoftwares");
const QString countStatement = QStringLiteral("search_isoftwares_count");
// The sort field meaning average rating; orderClause and tableSortOf compare it without regard to
// case.
const QString scoreSort = QStringLiteral("score/ratercount");

// The sortable columns: orderClause accepts a sortField only when it matches one of these ignoring
// case, and writes this list's spelling, so no caller text reaches the order clause.
const QStringList &catalogueColumns()
{
    static const QStringList columns = {
        QStringLiteral("software"), QStringLiteral("id"), QStringLiteral("title"),
        QStringLiteral("size"), QStringLiteral("cversion"), QStringLiteral("checkedTime"),
        QStringLiteral("short_desc"), QStringLiteral("score"), QStringLiteral("ratercount"),
        QStringLiteral("status"), QStringLiteral("categoryId"), QStringLiteral("recommend"),
        QStringLiteral("presenter"), QStringLiteral("auditor"), QStringLiteral("verified"),
        QStringLiteral("origin"), QStringLiteral("downloadedCount"),
        QStringLiteral("totalDownloadedCount"), QStringLiteral("cmd"), QStringLiteral("method"),
        QStringLiteral("prevDownloadedCount"), QStringLiteral("totalUninstalledCount"),
        QStringLiteral("isSys"), QStringLiteral("isLocalSource"), QStringLiteral("presentercomment"),
        QStringLiteral("archiveurl"), QStringLiteral("component"), QStringLiteral("company"),
        QStringLiteral("author"), QStringLiteral("homepage"), QStringLiteral("long_desc")};
    return columns;
}

// Text criteria: buildCondition turns each non-empty one into a bound substring test, and any
// non-empty one makes tableSearchOf decline the search table.
const QStringList &textColumns()
{
    static const QStringList columns = {
        QStringLiteral("software"), QStringLiteral("title"), QStringLiteral("cversion"),
        QStringLiteral("short_desc"), QStringLiteral("presenter"), QStringLiteral("auditor"),
        QStringLiteral("origin"), QStringLiteral("cmd"), QStringLiteral("presentercomment"),
        QStringLiteral("archiveurl"), QStringLiteral("component"), QStringLiteral("company"),
        QStringLiteral("author"), QStringLiteral("homepage"), QStringLiteral("long_desc")};
    return columns;
}

// Criteria parsed as 64-bit integers; a value above zero becomes an equality test, while zero,
// negative or unparsable text adds none.
const QStringList &wideNumberColumns()
{
    static const QStringList columns = {
        QStringLiteral("id"), QStringLiteral("checkedTime"), QStringLiteral("ratercount"),
        QStringLiteral("categoryId"), QStringLiteral("downloadedCount"),
        QStringLiteral("totalDownloadedCount"), QStringLiteral("prevDownloadedCount"),
        QStringLiteral("totalUninstalledCount")};
    return columns;
}

// Criteria parsed as int, with the same rule: only a value above zero becomes a test.
const QStringList &smallNumberColumns()
{
    static const QStringList columns = {
        QStringLiteral("size"), QStringLiteral("recommend"), QStringLiteral("status"),
        QStringLiteral("verified"), QStringLiteral("method"), QStringLiteral("isSys")};
    return columns;
}

QString likePattern(const QString &text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// " order by ..." from the chosen sort and the tie-breaking terms; the last
// term makes the order total, so pages never share or skip an entry.
// Without a sort and without ties to break, the order is lastTerm when
// `orderedAnyway`, else none (as the statement always had).
void appendOrder(SqlCondition &condition, const QString &sortClause, const KeywordPattern &keyword,
                 SearchClauses::Features features, const QString &lastTerm, bool orderedAnyway = false)
{
    SqlCondition ties;
    SearchClauses::appendTieBreak(ties, keyword, features);
    if (ties.text.isEmpty()) {
        // Without tie terms, an empty sort with orderedAnyway gives " order by software desc", an
        // empty sort otherwise adds nothing, and a given sort clause is used unchanged.
        condition.text += sortClause.isEmpty() && orderedAnyway ? QStringLiteral(" order by ") + lastTerm : sortClause;
        return;
    }
    // With tie terms, a chosen sort leads and the ties refine it, e.g. " order by title  asc ,
    // <ties>, rowid"; without a sort the ties lead.
    condition.text += sortClause.isEmpty() ? QStringLiteral(" order by ") : sortClause + QStringLiteral(", ");
    condition.text += ties.text + QStringLiteral(", ") + lastTerm;
    // The tie terms bring their own bound values; they go last, matching the place of their
    // placeholders at the end of the text.
    condition.values += ties.values;
}

// Runs one statement; false only when SQLite failed it (worth running again
// without the search index). Rows go to `row`.
bool runStatement(StoreFrame &frame, const QString &sql, const QVariantList &values,
                  const std::function<bool(const SqliteStatement &)> &accept,
                  const std::function<void(const SqliteStatement &)> &row, QString *error, int *errorCode)
{
    SqliteStatement statement(frame.db(), sql);
    // accept sees the prepared statement before any row is read, so a caller can refuse a result
    // too narrow to be a catalogue row without building anything.
    if (statement.isValid() && statement.bind(values) && accept(statement)) {
        while (statement.next())
            row(statement);
    }
    *error = statement.error();
    *errorCode = statement.errorCode();
    // Success means the statement reports no error for the whole run, including errors met while
    // stepping through rows.
    return error->isEmpty();
}

// A failure that says the file is broken, rather than that this statement
// could not be run.
bool isDamage(int errorCode)
{
    // SQLite extended result codes keep the primary code in the low byte, so masking with 0xff
    // makes e.g. SQLITE_IOERR_READ count as SQLITE_IOERR.
    switch (errorCode & 0xff) {
    case SQLITE_CORRUPT: case SQLITE_NOTADB: case SQLITE_IOERR: case SQLITE_CANTOPEN: case SQLITE_FORMAT:
        // These codes become the damage flag given to reportFailure; other failures are reported
        // as an ordinary statement failure.
        return true;
    default:
        return false;
    }
}

// A keyword search: through the search index when the keyword is long
// enough and the index is fresh, else (or when the indexed statement fails)
// by scanning. `statementFor` gives the statement and its values for the
// features at hand; `reset` forgets the rows of a failed run.
void runSearch(StoreFrame &frame, const QString &keyword,
               const std::function<SqlCondition(SearchClauses::Features)> &statementFor,
               const std::function<bool(const SqliteStatement &)> &accept,
               const std::function<void(const SqliteStatement &)> &row, const std::function<void()> &reset)
{
    // The index flag from featuresOf is overwritten below only for keywords that give an index
    // query.
    SearchClauses::Features features = SearchClauses::featuresOf(frame.db());
    // An empty index query means the index cannot serve this keyword, so the index database is not
    // even attached.
    const bool indexable = !KeywordPattern(keyword).indexQuery().isEmpty();
    std::unique_ptr<SearchIndex::Attachment> index;
    if (indexable) {
        // The attachment lives until this function returns, so it stays attached for both the
        // indexed statement and reportFailure.
        index = std::make_unique<SearchIndex::Attachment>(frame.db());
        features.index = index->isAttached();
    }
    QString error;
    int errorCode = 0;
    if (features.index) {
        const SqlCondition statement = statementFor(features);
        if (runStatement(frame, statement.text, statement.values, accept, row, &error, &errorCode)) {
            SearchIndex::noteSearchPath(SearchIndex::Path::Index);
            return;
        }
        // Rows the failed indexed run already delivered are dropped before the scan delivers its
        // own, so the caller never gets a mix of both.
        reset();
        index->reportFailure(error, isDamage(errorCode));
        // The retry builds its statement without the index, whatever kind of failure occurred.
        features.index = false;
    }
    // An empty keyword is noted as path None, since no keyword search takes place.
    SearchIndex::noteSearchPath(keyword.isEmpty() ? SearchIndex::Path::None : SearchIndex::Path::Scan);
    const SqlCondition statement = statementFor(features);
    // If the scan fails too, reset leaves the caller with no rows and the error is only logged.
    if (!runStatement(frame, statement.text, statement.values, accept, row, &error, &errorCode)) {
        reset();
        qCDebug(storeLog) << "isoftware query failed:" << error;
    }
}

// Only these three offlineState values restrict rows by isLocalSource; with any other value
// buildCondition adds no source test and the table search gets visibleOnly false.
bool isVisibilityState(qint16 state)
{
    return state == -1 || state == 0 || state == 1;
}

// The page's sort as the search table ranks it; false for a sort field it
// has no ranks of.
bool tableSortOf(const QString &sortField, const QString &sort, TableSearch::Query *query)
{
    // The page's sort goes through orderClause first, so only a field and direction it accepts are
    // compared below.
    const QString clause = ISoftwareDao::orderClause(sortField, sort);
    // -1 means unsorted: an unknown field or bad direction gives an empty clause, and returning
    // true with -1 matches buildCondition, which then adds no sort either.
    query->sort = -1;
    if (clause.isEmpty())
        return true;
    // The array position is the table's sort number: 0 downloads, 1 title, 2 average rating.
    const QString fields[SearchTable::SortCount] = {QStringLiteral("totalDownloadedCount"), QStringLiteral("title"),
                                                    scoreSort};
    for (int field = 0; field < SearchTable::SortCount; ++field) {
        // Comparing built clauses rather than raw names lets "Title" with "DESC " match "title"
        // with "desc".
        if (clause == ISoftwareDao::orderClause(fields[field], sort)) {
            query->sort = field;
            // An empty direction counts as ascending, as in SQL.
            query->descending = sort.trimmed().toLower() == QLatin1String("desc");
            return true;
        }
    }
    // A sort on any other accepted column, e.g. size, can only be done by the statements.
    return false;
}

// The paged search of these criteria through the search table of the open
// catalogue: only when the table is loaded for the catalogue's present
// state and the criteria are what the pages send (a keyword without
// wildcards, perhaps a category, a sort the table ranks); else null, and the
// statements answer.
std::unique_ptr<TableSearch> tableSearchOf(StoreFrame &frame, const QVariantMap &m)
{
    // Every check that fails returns null and the caller uses SQL instead; null never means that
    // nothing matched.
    if (!SearchIndex::isEnabled())
        return nullptr;
    const KeywordPattern keyword(m.value(QStringLiteral("keyword")).toString());
    // Without plain keyword text the table has nothing to match.
    if (keyword.plainText().isEmpty())
        return nullptr;
    // Any criterion that buildCondition would turn into a test, other than category and score
    // handled below, rules the table out, so both paths return the same rows.
    for (const QString &column : textColumns()) {
        if (!m.value(column).toString().isEmpty())
            return nullptr;
    }
    for (const QString &column : wideNumberColumns()) {
        if (column != QLatin1String("categoryId") && m.value(column).toString().toLongLong() > 0)
            return nullptr;
    }
    for (const QString &column : smallNumberColumns()) {
        if (m.value(column).toString().toInt() > 0)
            return nullptr;
    }
    // The same finite, positive test that buildCondition applies to score.
    const double score = m.value(QStringLiteral("score")).toString().toDouble();
    if (std::isfinite(score) && score > 0)
        return nullptr;
    TableSearch::Query query;
    if (!tableSortOf(m.value(QStringLiteral("sortField")).toString(), m.value(QStringLiteral("sort")).toString(),
                     &query))
        return nullptr;
    // The keyword is folded with the table's own fold, and its pinyin key is kept as Latin-1
    // bytes.
    query.text = SearchTable::fold(keyword.plainText());
    query.pinyin = keyword.pinyinKey().toLatin1();
    // A negative or unparsable category is clamped to 0, which buildCondition also treats as no
    // category test.
    query.categoryId = qMax<qint64>(0, m.value(QStringLiteral("categoryId")).toString().toLongLong());
    // Together these two fields let the table repeat buildCondition's isLocalSource test.
    query.visibleOnly = isVisibilityState(offlineState);
    query.localSource = offlineState;
    // The table is looked up by the file SQLite has open as "main"; with no handle or no name the
    // lookup gets an empty path.
    sqlite3 *handle = SqliteStatement::handleOf(frame.db());
    const char *file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    std::shared_ptr<const SearchTable> table = SearchTable::readyFor(QString::fromUtf8(file ? file : ""));
    if (!table)
        return nullptr;
    // The table is shared; the TableSearch keeps its own reference for as long as it lives.
    return std::make_unique<TableSearch>(std::move(table), query);
}

} // namespace

ISoftwareDao::ISoftwareDao(QObject *parent)
    : BaseManager(parent)
{
}

QList<ISoftwareModel> ISoftwareDao::listQuery(const QString &connectionName, const QString &sql,
                                              const QVariantList &values)
{
    // A frame that fails to open gives an empty list without running any statement.
    StoreFrame frame(connectionName);
    if (!frame.isOpen())
        return {};
    return listQuery(frame, sql, values);
}

QList<ISoftwareModel> ISoftwareDao::listQuery(StoreFrame &frame, const QString &sql, const QVariantList &values)
{
    QList<ISoftwareModel> entries;
    SqliteStatement statement(frame.db(), sql);
    // Prepare and bind errors are logged and give an empty list.
    if (!statement.isValid() || !statement.bind(values)) {
        qCDebug(storeLog) << "isoftware query failed:" << statement.error();
        return entries;
    }
    // The width check runs once on the prepared statement, before any entry is built.
    if (!hasCatalogueColumns(statement))
        return entries;
    while (statement.next())
        entries.append(ISoftwareModel::fromCatalogueRow(statement));
    // A step error ends the loop; entries read before it are still returned, and the error is
    // logged.
    if (!statement.error().isEmpty())
        qCDebug(storeLog) << "isoftware query failed:" << statement.error();
    return entries;
}

bool ISoftwareDao::hasCatalogueColumns(const SqliteStatement &statement)
{
    // An older or damaged catalogue file may hold a table without the later
    // columns: its rows are not catalogue entries, and are neither read nor
    // counted.
    if (statement.columnCount() >= ISoftwareModel::catalogueColumnCount)
        return true;
    qCDebug(storeLog) << "isoftware query failed: the table has" << statement.columnCount()
                      << "columns, a catalogue entry needs" << ISoftwareModel::catalogueColumnCount;
    return false;
}

ISoftwareModel ISoftwareDao::findBySoftware(const QString &software)
{
    // Package names match by equality; when none matches, a default entry still comes back,
    // carrying only the restoreStatus set below.
    const QList<ISoftwareModel> found = listQuery(
        DbConnection::Catalogue, QStringLiteral("select * from isoftware where software = ?"), {software});
    ISoftwareModel entry = found.isEmpty() ? ISoftwareModel() : found.first();
    // dbMutex is free again here; installedStatusOf takes it itself.
    const qint16 installed = installedStatusOf(software);
    // Only the installed statuses 3 and 7 are kept; a missing row (-1) or any other value becomes
    // 3.
    entry.restoreStatus = (installed == 3 || installed == 7) ? installed : 3;
    return entry;
}

QList<ISoftwareModel> ISoftwareDao::listTop(qint32 count)
{
    // Average rating first, then total downloads; "limit 0, ?" takes the first count rows.
    return listQuery(DbConnection::Catalogue,
                     QStringLiteral("select * from isoftware where isLocalSource = ? "
                                    "order by (score/raterCount) desc, totalDownloadedCount desc limit 0, ?"),
                     {offlineState, count});
}

QList<ISoftwareModel> ISoftwareDao::searchByKeyword(const QString &keyword)
{
    const KeywordPattern pattern(keyword);
    // searchList runs the builder once, or twice when the indexed form fails; pattern is captured
    // by reference and outlives both runs.
    return searchList(keyword, [&](SearchClauses::Features features) {
        // textHits supplies any text that must stand before the select, with its values first in
        // the list, so the select is appended after it.
        SqlCondition statement = SearchClauses::textHits(pattern, features);
        statement.text += QStringLiteral("select * from isoftware where ");
        // appendMatch leaves its text ending in " and ", so the source test follows it directly.
        SearchClauses::appendMatch(statement, pattern, features);
        statement.text += QStringLiteral("isLocalSource = ?");
        statement.values << offlineState;
        // The best matches first; the package name, descending, as before
        // among equals.
        appendOrder(statement, QString(), pattern, features, QStringLiteral("software desc"), true);
        return statement;
    });
}

QList<ISoftwareModel> ISoftwareDao::searchList(const QString &keyword,
                                               const std::function<SqlCondition(SearchClauses::Features)> &statementFor)
{
    QList<ISoftwareModel> entries;
    StoreFrame frame(DbConnection::Catalogue);
    if (!frame.isOpen())
        return entries;
    // Each accepted row is appended; the reset callback empties the list so that a retry starts
    // clean.
    runSearch(frame, keyword, statementFor, &ISoftwareDao::hasCatalogueColumns,
              [&](const SqliteStatement &row) { entries.append(ISoftwareModel::fromCatalogueRow(row)); },
              [&] { entries.clear(); });
    return entries;
}

QList<ISoftwareModel> ISoftwareDao::listByCategory(qint64 categoryId)
{
    return listQuery(DbConnection::Catalogue,
                     QStringLiteral("select * from isoftware where categoryId = ? and isLocalSource = ? "
                                    "order by software desc"),
                     {categoryId, offlineState});
}

QList<ISoftwareModel> ISoftwareDao::listCatalogue()
{
    return listQuery(DbConnection::Catalogue,
                     QStringLiteral("select * from isoftware where isLocalSource = ? order by software desc"),
                     {offlineState});
}

QList<ISoftwareModel> ISoftwareDao::listRecommended()
{
    // The catalogue's rows with recommend 1, in its order; SQLite picks them
    // so the whole catalogue is not read for a short row.
    return listQuery(DbConnection::Catalogue,
                     QStringLiteral("select * from isoftware where isLocalSource = ? and recommend = 1 "
                                    "order by software desc"),
                     {offlineState});
}

QHash<qint64, int> ISoftwareDao::countByCategory()
{
    QHash<qint64, int> counts;
    StoreFrame frame(DbConnection::Catalogue);
    if (!frame.isOpen())
        return counts;
    // One grouped pass; categories with no rows for this source are absent from the hash, which
    // callers read as zero.
    SqliteStatement statement(frame.db(), QStringLiteral("select categoryId, count(*) from isoftware "
                                                         "where isLocalSource = ? group by categoryId"));
    // A failure gives an empty hash, the same result as a source with no entries.
    if (!statement.isValid() || !statement.bind({offlineState})) {
        qCDebug(storeLog) << "isoftware count failed:" << statement.error();
        return counts;
    }
    while (statement.next())
        counts.insert(statement.integer(0), int(statement.integer(1)));
    return counts;
}

QList<ISoftwareModel> ISoftwareDao::listAllDescriptions()
{
    return listQuery(DbConnection::AllDescriptions, QStringLiteral("select * from isoftware"), {});
}

QList<ISoftwareModel> ISoftwareDao::listDescriptionsOf(const QStringList &softwareNames)
{
    // One pass over the table per chunk, without building an entry for
    // every row of the catalogue.
    const int chunk = 500;
    QList<ISoftwareModel> entries;
    // Example: 1200 names run three statements with 500, 500 and 200 marks; rows follow SQLite's
    // order, not the order of the names, and an empty list runs nothing.
    for (int first = 0; first < softwareNames.size(); first += chunk) {
        const QStringList names = softwareNames.mid(first, chunk);
        QVariantList values;
        for (const QString &name : names)
            values << name;
        // "?," repeated once per name without the last comma: for 3 names, "?,?,?".
        const QString marks = QStringLiteral("?,").repeated(names.size()).chopped(1);
        entries += listQuery(DbConnection::AllDescriptions,
                             QStringLiteral("select * from isoftware where software in (%1)").arg(marks), values);
    }
    return entries;
}

QList<ISoftwareModel> ISoftwareDao::searchSorted(qint64 categoryId, const QString &keyword,
                                                 const QString &sortField, const QString &sort)
{
    const KeywordPattern pattern(keyword);
    return searchList(keyword, [&](SearchClauses::Features features) {
        SqlCondition statement = SearchClauses::textHits(pattern, features);
        statement.text += QStringLiteral("select * from isoftware where ");
        // A category of 0 or below means any category.
        if (categoryId > 0) {
            statement.text += QStringLiteral("categoryId = ? and ");
            statement.values << categoryId;
        }
        // An empty keyword adds no match test, leaving only the category and source filters.
        if (!keyword.isEmpty())
            SearchClauses::appendMatch(statement, pattern, features);
        statement.text += QStringLiteral("isLocalSource = ?");
        statement.values << offlineState;
        // rowid ends the order, so the order is the same on every run.
        appendOrder(statement, orderClause(sortField, sort), pattern, features, QStringLiteral("rowid"));
        return statement;
    });
}

QString ISoftwareDao::orderClause(const QString &sortField, const QString &sort)
{
    // Only an empty direction, "asc" or "desc" (after trimming and lowering) is accepted; anything
    // else cancels the whole sort.
    QString direction = sort.trimmed().toLower();
    if (!direction.isEmpty() && direction != QLatin1String("asc") && direction != QLatin1String("desc"))
        return QString();
    QString expression;
    if (sortField.compare(scoreSort, Qt::CaseInsensitive) == 0) {
        // Text plus '.00' makes SQLite divide as real numbers; a row without
        // ratings gives NULL and sorts as the smallest value.
        expression = QStringLiteral("(cast(score as varchar(100)) + '.00')/ratercount");
    } else {
        // The field matches ignoring case but is written with the list's spelling, so "TITLE"
        // becomes title.
        for (const QString &column : catalogueColumns()) {
            if (column.compare(sortField, Qt::CaseInsensitive) == 0)
                expression = column;
        }
    }
    // An unknown field gives no sort, whatever the direction.
    if (expression.isEmpty())
        return QString();
    // Example: ("title", " DESC") gives " order by title  desc "; the doubled space is harmless in
    // SQL.
    QString clause = QStringLiteral(" order by ") + expression + QLatin1Char(' ');
    if (!direction.isEmpty())
        clause += QLatin1Char(' ') + direction + QLatin1Char(' ');
    return clause;
}

QVariantMap ISoftwareDao::criteriaOf(const ISoftwareModel &c)
{
    // Numbers are stored as strings because buildCondition and tableSearchOf read every criterion
    // through toString before parsing; an unset number, 0, adds no test.
    QVariantMap m;
    m.insert(QStringLiteral("software"), c.software);
    m.insert(QStringLiteral("id"), QString::number(c.id));
    m.insert(QStringLiteral("title"), c.title);
    m.insert(QStringLiteral("size"), QString::number(c.size));
    m.insert(QStringLiteral("cversion"), c.cversion);
    m.insert(QStringLiteral("checkedTime"), QString::number(c.checkedTime));
    m.insert(QStringLiteral("short_desc"), c.short_desc);
    // Six significant digits, the same form buildCondition writes score back in.
    m.insert(QStringLiteral("score"), QString::number(c.score, 'g', 6));
    m.insert(QStringLiteral("ratercount"), QString::number(c.ratercount));
    m.insert(QStringLiteral("status"), QString::number(c.status));
    m.insert(QStringLiteral("categoryId"), QString::number(c.categoryId));
    m.insert(QStringLiteral("recommend"), QString::number(c.recommend));
    m.insert(QStringLiteral("presenter"), c.presenter);
    m.insert(QStringLiteral("auditor"), c.auditor);
    m.insert(QStringLiteral("verified"), QString::number(c.verified));
    m.insert(QStringLiteral("origin"), c.origin);
    m.insert(QStringLiteral("downloadedCount"), QString::number(c.downloadedCount));
    m.insert(QStringLiteral("totalDownloadedCount"), QString::number(c.totalDownloadedCount));
    m.insert(QStringLiteral("cmd"), c.cmd);
    m.insert(QStringLiteral("method"), QString::number(c.method));
    m.insert(QStringLiteral("prevDownloadedCount"), QString::number(c.prevDownloadedCount));
    m.insert(QStringLiteral("totalUninstalledCount"), QString::number(c.totalUninstalledCount));
    m.insert(QStringLiteral("isSys"), QString::number(c.isSys));
    m.insert(QStringLiteral("isLocalSource"), QString::number(c.isLocalSource));
    m.insert(QStringLiteral("presentercomment"), c.presentercomment);
    m.insert(QStringLiteral("archiveurl"), c.archiveurl);
    m.insert(QStringLiteral("component"), c.component);
    m.insert(QStringLiteral("company"), c.company);
    m.insert(QStringLiteral("author"), c.author);
    m.insert(QStringLiteral("homepage"), c.homepage);
    m.insert(QStringLiteral("long_desc"), c.long_desc);
    m.insert(QStringLiteral("keyword"), c.keyword);
    m.insert(QStringLiteral("sortField"), c.sortField);
    m.insert(QStringLiteral("sort"), c.sort);
    return m;
}

PageModel ISoftwareDao::searchPage(const ISoftwareModel &criteria, int pageNo, int pageSize)
{
    // The model travels as the string map that the named statements read.
    return queryPage(searchStatement, criteriaOf(criteria), pageNo, pageSize);
}

qint16 ISoftwareDao::installedStatusOf(const QString &packageName)
{
    StoreFrame frame(DbConnection::Installed);
    // -1 stands for no open frame, a failed query or no matching row alike.
    if (!frame.isOpen())
        return -1;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select * from orb_installed_software where packageName = ?"));
    query.addBindValue(packageName);
    // The status is the ninth column of the row; with select * this relies on the table's column
    // order.
    if (query.exec() && query.next())
        return static_cast<qint16>(query.value(8).toInt());
    return -1;
}

SqlCondition ISoftwareDao::buildCondition(const QVariantMap &m)
{
    // Default features mean no index, so any keyword match is built for scanning; sort and paging
    // are included.
    return buildCondition(m, SearchClauses::Features(), false);
}

SqlCondition ISoftwareDao::buildCondition(const QVariantMap &m, SearchClauses::Features features, bool countOnly)
{
    SqlCondition condition;
    const KeywordPattern keyword(m.value(QStringLiteral("keyword")).toString());
    // Every test below is written followed by " and "; the last one is chopped off after all tests
    // are added.
    if (!keyword.isEmpty())
        SearchClauses::appendMatch(condition, keyword, features);
    for (const QString &column : textColumns()) {
        const QString value = m.value(column).toString();
        if (value.isEmpty())
            continue;
        // Text criteria are bound as values, never spliced into the statement text.
        condition.text += column + QStringLiteral(" like ? and ");
        condition.values << likePattern(value);
    }
    // Numbers are parsed and written back, so no criterion text reaches the
    // statement as it came.
    for (const QString &column : wideNumberColumns()) {
        const qint64 value = m.value(column).toString().toLongLong();
        if (value > 0)
            condition.text += column + QStringLiteral(" = ") + QString::number(value) + QStringLiteral(" and ");
    }
    for (const QString &column : smallNumberColumns()) {
        const int value = m.value(column).toString().toInt();
        if (value > 0)
            condition.text += column + QStringLiteral(" = ") + QString::number(value) + QStringLiteral(" and ");
    }
    // The source test is spliced as a number, which the check limits to -1, 0 or 1.
    if (isVisibilityState(offlineState))
        condition.text += QStringLiteral("isLocalSource = ") + QString::number(offlineState) + QStringLiteral(" and ");
    const double score = m.value(QStringLiteral("score")).toString().toDouble();
    // "inf" reads as a number too, but written back it is no SQL number.
    if (std::isfinite(score) && score > 0)
        condition.text += QStringLiteral("score = ") + QString::number(score, 'g', 6) + QStringLiteral(" and ");
    if (!condition.text.isEmpty()) {
        // chop(5) removes the final " and ": "title like ? and " becomes " where title like ?".
        condition.text.chop(5);
        condition.text.prepend(QStringLiteral(" where "));
    }
    // A count skips the order, since the order cannot change the count.
    if (!countOnly)
        appendOrder(condition, orderClause(m.value(QStringLiteral("sortField")).toString(),
                                           m.value(QStringLiteral("sort")).toString()),
                    keyword, features, QStringLiteral("rowid"));
    bool sizeOk = false;
    bool startOk = false;
    const int pageSize = m.value(QStringLiteral("pageSize")).toString().toInt(&sizeOk);
    const int startIndex = m.value(QStringLiteral("startIndex")).toString().toInt(&startOk);
    // Paging needs both values parseable, a size of at least 1 and a start not below 0; otherwise
    // every row comes back. Example: pageSize "20" and startIndex "40" give " limit 40, 20", the
    // third page.
    if (sizeOk && startOk && pageSize >= 1 && startIndex >= 0)
        condition.text += QStringLiteral(" limit ") + QString::number(startIndex) + QStringLiteral(", ")
            + QString::number(pageSize);
    return condition;
}

QList<ISoftwareModel> ISoftwareDao::queryList(const QString &statementName, const QVariantMap &criteria)
{
    if (statementName != searchStatement)
        return {};
    {
        // The frame is scoped to this block so it is closed before searchList opens its own frame
        // on the same connection.
        StoreFrame frame(DbConnection::Catalogue);
        if (!frame.isOpen())
            return {};
        if (std::unique_ptr<TableSearch> search = tableSearchOf(frame, criteria)) {
            bool sizeOk = false;
            bool startOk = false;
            int size = criteria.value(QStringLiteral("pageSize")).toString().toInt(&sizeOk);
            int start = criteria.value(QStringLiteral("startIndex")).toString().toInt(&startOk);
            // Without valid paging the table returns everything, start 0 and its full count, as
            // the statement would without a limit.
            if (!sizeOk || !startOk || size < 1 || start < 0) {
                start = 0;
                size = search->count();
            }
            SearchIndex::noteSearchPath(SearchIndex::Path::Table);
            // The table gives rowids in ranked order; entriesInOrder reads those rows and keeps
            // that order.
            return entriesInOrder(frame, search->page(start, size));
        }
    }
    // Fallback: the statement path with the same criteria, sort and paging.
    return searchList(criteria.value(QStringLiteral("keyword")).toString(), [&](SearchClauses::Features features) {
        return statementOf(QStringLiteral("select * from isoftware"), criteria, features, false);
    });
}

int ISoftwareDao::queryCount(const QString &statementName, const QVariantMap &criteria)
{
    if (statementName != countStatement)
        return 0;
    StoreFrame frame(DbConnection::Catalogue);
    if (!frame.isOpen())
        return 0;
    {
        // A zero-row probe checks the table's width first, so rows that listQuery would refuse to
        // read are not counted either.
        const SqliteStatement probe(frame.db(), QStringLiteral("select * from isoftware limit 0"));
        if (!probe.isValid() || !hasCatalogueColumns(probe))
            return 0;
    }
    // The table's count covers every match, whatever the paging criteria say.
    if (std::unique_ptr<TableSearch> search = tableSearchOf(frame, criteria)) {
        SearchIndex::noteSearchPath(SearchIndex::Path::Table);
        return search->count();
    }
    int count = 0;
    // Any result shape is accepted; the single row carries the count, and a failed run resets it
    // to 0.
    runSearch(
        frame, criteria.value(QStringLiteral("keyword")).toString(),
        [&](SearchClauses::Features features) {
            return statementOf(QStringLiteral("select count(1) from isoftware"), criteria, features, true);
        },
        [](const SqliteStatement &) { return true; },
        [&](const SqliteStatement &row) { count = int(row.integer(0)); }, [&] { count = 0; });
    return count;
}

QList<ISoftwareModel> ISoftwareDao::entriesInOrder(StoreFrame &frame, const QVector<qint64> &rowids)
{
    QList<ISoftwareModel> entries;
    if (rowids.isEmpty())
        return entries;
    {
        // The same width probe as in queryCount, before any entry is built.
        const SqliteStatement probe(frame.db(), QStringLiteral("select * from isoftware limit 0"));
        if (!probe.isValid() || !hasCatalogueColumns(probe))
            return entries;
    }
    QVariantList values;
    for (const qint64 rowid : rowids)
        values << rowid;
    // rowid is appended as the last column so each row can be matched back to the requested order.
    SqliteStatement statement(frame.db(),
                              QStringLiteral("select *, rowid from isoftware where rowid in (%1)")
                                  .arg(QStringLiteral("?,").repeated(rowids.size()).chopped(1)));
    if (!statement.isValid() || !statement.bind(values)) {
        qCDebug(storeLog) << "isoftware query failed:" << statement.error();
        return entries;
    }
    // SQLite returns the rows of the in () list in its own order; the hash lets the loop below
    // restore the table's order.
    QHash<qint64, ISoftwareModel> byRowid;
    while (statement.next())
        byRowid.insert(statement.integer(statement.columnCount() - 1), ISoftwareModel::fromCatalogueRow(statement));
    // Rowids no longer in the table are skipped, so a page can come back shorter than requested.
    for (const qint64 rowid : rowids) {
        const auto entry = byRowid.constFind(rowid);
        if (entry != byRowid.constEnd())
            entries.append(*entry);
    }
    return entries;
}

SqlCondition ISoftwareDao::statementOf(const QString &select, const QVariantMap &criteria,
                                       SearchClauses::Features features, bool countOnly)
{
    // The text hits come first because their text precedes the select; buildCondition's values
    // follow in the order of its placeholders.
    SqlCondition statement =
        SearchClauses::textHits(KeywordPattern(criteria.value(QStringLiteral("keyword")).toString()), features);
    const SqlCondition condition = buildCondition(criteria, features, countOnly);
    statement.text += select + condition.text;
    statement.values += condition.values;
    return statement;
}

QList<ISoftwareModel> ISoftwareDao::listDesktopApplications(qint32 count, const QStringList &wellKnown)
{
    // offlineState is passed as the source, so the home rows draw on the same source as the
    // searches.
    return homeRow([&](const HomeRows::Catalogue &catalogue) {
        return HomeRows::desktopApplications(wellKnown, catalogue, offlineState, count);
    });
}

QList<ISoftwareModel> ISoftwareDao::listTopRatedApplications(qint32 count, const QStringList &wellKnown)
{
    return homeRow([&](const HomeRows::Catalogue &catalogue) {
        return HomeRows::topRated(wellKnown, catalogue, offlineState, count);
    });
}

QList<ISoftwareModel> ISoftwareDao::homeRow(const std::function<SqlCondition(const HomeRows::Catalogue &)> &statementFor)
{
    StoreFrame frame(DbConnection::Catalogue);
    if (!frame.isOpen())
        return {};
    // The catalogue is probed on every call, so a file without isoftware_text, or without its
    // completeness column, still gets a statement it can run.
    HomeRows::Catalogue catalogue;
    catalogue.textTable = SearchClauses::hasTextTable(frame.db());
    catalogue.completeness = catalogue.textTable && SearchClauses::hasCompleteness(frame.db());
    const SqlCondition statement = statementFor(catalogue);
    // listQuery runs on this frame rather than by connection name, so the probes and the query
    // share one open frame.
    return listQuery(frame, statement.text, statement.values);
}
