/*
 * Builds the SQL pieces of a catalogue search over isoftware. These are a materialized search_hits
 * set drawn from isoftware_text (textHits), the filter that picks matching entries (appendMatch),
 * a case expression ranking each match (relevance) and the order terms (appendTieBreak). Which
 * pieces appear depends on Features, found by test-preparing statements that name the optional
 * table and columns. Each piece carries its text and its bound values in the order of their
 * placeholders, so the two must always be appended together. Every clause that reads search_hits
 * needs the textHits prefix in the same statement.
 */
#include "store/SearchClauses.h"

#include "store/SearchIndex.h"
#include "store/SqliteStatement.h"

#include <sqlite3.h>

namespace {

// Appended after every like placeholder, making / the escape character for the bound patterns.
const QString escape = QStringLiteral(" ESCAPE '/'");

// The entries whose isoftware_text row holds the keyword and passes a test
// on its columns. Those rows are found once per statement (textHits); every
// test then looks at those few only.
QString hitsWhere(const QString &test)
{
    // The test runs on search_hits, so only columns selected by textHits can appear in it.
    return QStringLiteral("software in (select software from search_hits where ") + test + QLatin1Char(')');
}

// The text with its word separators (and line breaks) as blanks, padded with
// a blank at both ends, so that "% word %" finds a whole word.
QString words(const QString &column)
{
    QString text = column;
    // Each separator wraps the expression in one more replace call: with separators '-' and '_',
    // software would become replace(replace(software, '-', ' '), '_', ' ').
    for (const QChar separator : KeywordPattern::wordSeparators())
        text = QStringLiteral("replace(%1, '%2', ' ')").arg(text, separator);
    return QStringLiteral("(' ' || %1 || ' ')").arg(text);
}

struct Case
{
    SqlCondition sql;

    // Adds one branch: the tests are joined by or, and their values are appended in the same order
    // as their placeholders.
    void when(const QStringList &tests, const QVariantList &values, int level)
    {
        sql.text += QStringLiteral(" when ") + tests.join(QStringLiteral(" or ")) + QStringLiteral(" then ")
            + QString::number(level);
        sql.values += values;
    }
};

} // namespace

namespace {

bool prepares(const QSqlDatabase &db, const char *sql)
{
    // Without a SQLite handle, every feature counts as absent.
    sqlite3 *handle = SqliteStatement::handleOf(db);
    if (!handle)
        return false;
    sqlite3_stmt *probe = nullptr;
    // Preparing without running is enough, because a missing table or column makes prepare fail;
    // limit 0 keeps the probe empty anyway.
    const int rc = sqlite3_prepare_v2(handle, sql, -1, &probe, nullptr);
    // Finalizing the null statement left by a failed prepare is harmless in SQLite.
    sqlite3_finalize(probe);
    return rc == SQLITE_OK;
}

} // namespace

bool SearchClauses::hasTextTable(const QSqlDatabase &db)
{
    return prepares(db, "select software, names, keywords, desktopApp from main.isoftware_text limit 0");
}

bool SearchClauses::hasPinyin(const QSqlDatabase &db)
{
    return prepares(db, "select titlePinyin, titleInitials, pinyin, initials from main.isoftware_text limit 0");
}

bool SearchClauses::hasCompleteness(const QSqlDatabase &db)
{
    return prepares(db, "select completeness from main.isoftware_text limit 0");
}

SearchClauses::Features SearchClauses::featuresOf(const QSqlDatabase &db)
{
    Features features;
    features.textTable = hasTextTable(db);
    // Pinyin columns count only when the text table itself exists; index is not set here.
    features.pinyin = features.textTable && hasPinyin(db);
    return features;
}

void SearchClauses::appendMatch(SqlCondition &condition, const KeywordPattern &keyword, Features features)
{
    const QString pattern = keyword.containsPattern();
    // With an index, the full-text match narrows the rows first, and the like tests must still
    // hold as well.
    if (features.index) {
        condition.text += QStringLiteral("rowid in (select rowid from %1.%2 where %2 match ?) and ")
                              .arg(QLatin1String(SearchIndex::schemaName), QLatin1String(SearchIndex::textTable));
        condition.values << keyword.indexQuery();
    }
    condition.text += QStringLiteral("(software like ?") + escape + QStringLiteral(" or title like ?") + escape
        + QStringLiteral(" or short_desc like ?") + escape;
    condition.values << pattern << pattern << pattern;
    // Needs search_hits, defined by textHits in the same statement.
    if (features.textTable)
        condition.text += QStringLiteral(" or software in (select software from search_hits)");
    // The clause ends in "and ", so the caller must append a further condition.
    condition.text += QStringLiteral(") and ");
}

SqlCondition SearchClauses::relevance(const KeywordPattern &keyword, Features features)
{
    const bool text = features.textTable;
    const QString like = QStringLiteral(" like ?") + escape;
    const QString exact = keyword.escaped();
    const QString prefix = keyword.prefixPattern();
    const QString word = keyword.wordPattern();
    const QString contains = keyword.containsPattern();

    // Branches are tested in order, and an entry gets the level of the first one that holds: a
    // package named exactly like the keyword ranks ExactName even when its title matches too.
    Case c;
    c.sql.text = QStringLiteral("(case");
    c.when({QStringLiteral("software") + like}, {exact}, ExactName);
    // Pinyin branches are added only when the columns exist and the keyword yields a pinyin key.
    const bool pinyin = features.pinyin && !keyword.pinyinKey().isEmpty();
    QStringList tests{QStringLiteral("title") + like};
    QVariantList values{exact};
    if (text) {
        // The line breaks added at both ends let a pattern anchored on line breaks match the first
        // and last names as well.
        tests << hitsWhere(QStringLiteral("(char(10) || names || char(10))") + like);
        values << keyword.linePattern();
    }
    if (pinyin) {
        tests << hitsWhere(QStringLiteral("titlePinyin") + like);
        values << keyword.pinyinKey();
    }
    c.when(tests, values, ExactTitle);
    if (pinyin)
        c.when({hitsWhere(QStringLiteral("titleInitials") + like)}, {keyword.pinyinKey()}, TitleInitials);
    tests = QStringList{QStringLiteral("software") + like, QStringLiteral("title") + like};
    values = QVariantList{prefix, prefix};
    if (text) {
        // A leading line break lets the line-start pattern match the start of the first name as
        // well as of later ones.
        tests << hitsWhere(QStringLiteral("(char(10) || names)") + like);
        values << keyword.lineStartPattern();
    }
    if (pinyin) {
        tests << hitsWhere(QStringLiteral("titlePinyin") + like + QStringLiteral(" or titleInitials") + like);
        values << keyword.pinyinPrefixPattern() << keyword.pinyinPrefixPattern();
    }
    c.when(tests, values, NameOrTitleStart);
    tests = QStringList{words(QStringLiteral("software")) + like, words(QStringLiteral("title")) + like};
    values = QVariantList{word, word};
    if (text) {
        // Line breaks between names become blanks first, so the words of two neighbouring names
        // stay apart.
        tests << hitsWhere(words(QStringLiteral("replace(names, char(10), ' ')")) + like);
        values << word;
    }
    if (pinyin) {
        // Every Chinese syllable starts a line of the initials.
        tests << hitsWhere(QStringLiteral("(char(10) || initials)") + like);
        values << keyword.pinyinLineStartPattern();
    }
    c.when(tests, values, WordOfNameOrTitle);
    tests = QStringList{QStringLiteral("software") + like, QStringLiteral("title") + like};
    values = QVariantList{contains, contains};
    if (text) {
        tests << hitsWhere(QStringLiteral("names") + like);
        values << contains;
    }
    c.when(tests, values, InNameOrTitle);
    // Keywords are reachable only through search_hits, so this level needs the text table.
    if (text)
        c.when({hitsWhere(QStringLiteral("keywords") + like)}, {contains}, InKeywords);
    c.when({QStringLiteral("short_desc") + like}, {contains}, InSynopsis);
    if (pinyin)
        c.when({hitsWhere(QStringLiteral("(pinyin") + like + QStringLiteral(" or initials") + like + QLatin1Char(')'))},
               {keyword.pinyinPattern(), keyword.pinyinPattern()}, InPinyin);
    // An entry matched by none of the tests above, for instance only through the full-text index,
    // ranks Elsewhere.
    c.sql.text += QStringLiteral(" else %1 end)").arg(Elsewhere);
    return c.sql;
}

void SearchClauses::appendTieBreak(SqlCondition &condition, const KeywordPattern &keyword, Features features)
{
    QStringList terms;
    if (!keyword.isEmpty()) {
        // The relevance values come first because the case expression is the first order term.
        const SqlCondition level = relevance(keyword, features);
        terms << level.text;
        condition.values += level.values;
    }
    if (features.textTable && keyword.isEmpty()) {
        // Browsing orders every entry: one set of the desktop applications.
        terms << QStringLiteral("software in (select software from isoftware_text where desktopApp = 1) desc");
    } else if (features.textTable) {
        // A search orders its matches, mostly few: a lookup each.
        terms << QStringLiteral("(select desktopApp = 1 from isoftware_text t where t.software = isoftware.software) "
                                "desc");
    }
    // With an empty keyword and no text table, no terms exist and nothing is appended.
    condition.text += terms.join(QStringLiteral(", "));
}

SqlCondition SearchClauses::textHits(const KeywordPattern &keyword, Features features)
{
    // Without the table or a keyword, no with clause is made.
    if (!features.textTable || keyword.isEmpty())
        return {};
    const QString pattern = keyword.containsPattern();
    // Uses the same condition as relevance, so search_hits carries the pinyin columns exactly when
    // the ranking tests them.
    const bool pinyin = features.pinyin && !keyword.pinyinKey().isEmpty();
    // materialized makes SQLite compute the hits once, instead of rescanning isoftware_text for
    // each reference in the filter and the case branches.
    SqlCondition hits{QStringLiteral("with search_hits as materialized (select software, names, keywords%1 "
                                     "from isoftware_text where names like ?")
                              .arg(pinyin ? QStringLiteral(", titlePinyin, titleInitials, pinyin, initials") : QString())
                          + escape + QStringLiteral(" or keywords like ?") + escape,
                      {pattern, pattern}};
    if (pinyin) {
        hits.text += QStringLiteral(" or pinyin like ?") + escape + QStringLiteral(" or initials like ?") + escape;
        hits.values << keyword.pinyinPattern() << keyword.pinyinPattern();
    }
    // The trailing blank lets the main select follow directly.
    hits.text += QStringLiteral(") ");
    return hits;
}
