/*
 * Finds the rows of an in-memory SearchTable that match a keyword, and orders one page of them.
 * matches scans the table's concatenated keyword text once with memmem, adds text rows whose
 * pinyin or initials hold the pinyin key, then filters by category and local source. Its result is
 * cached per thread, so the count and the page of one search share a single scan. page ranks the
 * matches by sort rank, match level, desktop flag and rowid. It works out the costly match levels
 * only for rows that might land on the page.
 */
#include "store/TableSearch.h"

#include "store/KeywordPattern.h"
#include "store/SearchClauses.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The matches of the last search on this thread: a paged search counts
// first and then asks for the page of the same search.
struct LastMatches
{
    std::shared_ptr<const SearchTable> table;
    TableSearch::Query query;
    QVector<int> rows;
};

// Keyed on the table pointer and the whole Query, so a new table or any changed field forces a
// fresh scan. Holding the shared_ptr keeps the cached table alive.
thread_local LastMatches lastMatches;

bool isWordSeparator(char c)
{
    // Built once, as Latin-1 bytes of KeywordPattern's separator set, so only single-byte
    // separators are tested.
    static const QByteArray separators = KeywordPattern::wordSeparators().toLatin1();
    return separators.contains(c);
}

// The keyword as the word level looks for it: its separators (but "/",
// which the keyword's escapes keep) as blanks, with a blank on each side.
QByteArray wordNeedle(const QByteArray &text)
{
    QByteArray word = text;
    for (char &c : word) {
        if (c != '/' && isWordSeparator(c))
            c = ' ';
    }
    // If '.' were a separator, "qt.core" would become " qt core ", which matches only where both
    // words stand whole.
    return ' ' + word + ' ';
}

bool found(const char *text, int length, const QByteArray &needle)
{
    // Texts shorter than the needle are turned away before memmem runs.
    return length >= needle.size()
        && memmem(text, size_t(length), needle.constData(), size_t(needle.size())) != nullptr;
}

// The sort key of one matched row. index points back into the table, so the level can be refined
// later.
struct OrderKey
{
    qint64 sortKey;
    qint64 rowid;
    int level;     // exact, or a lower bound
    int desktop;
    int index;
    bool exact;
};

// Rows are compared on ascending rank key (negated for descending sorts), then lower level, then
// desktop rows before others, then rowid. The exact and index members play no part.
bool comesFirst(const OrderKey &a, const OrderKey &b)
{
    if (a.sortKey != b.sortKey)
        return a.sortKey < b.sortKey;
    if (a.level != b.level)
        return a.level < b.level;
    if (a.desktop != b.desktop)
        return a.desktop > b.desktop;
    return a.rowid < b.rowid;
}

} // namespace

bool TableSearch::Query::operator==(const Query &other) const
{
    // Every field takes part, so the cached matches are reused only for an identical search.
    return text == other.text && pinyin == other.pinyin && categoryId == other.categoryId
        && visibleOnly == other.visibleOnly && localSource == other.localSource && sort == other.sort
        && descending == other.descending;
}

TableSearch::TableSearch(std::shared_ptr<const SearchTable> table, const Query &query)
    : m_table(std::move(table))
    , m_query(query)
    , m_word(wordNeedle(query.text))
{
    // A table without pinyin drops the pinyin key, so the pinyin pass and pinyin levels are
    // skipped. The query is then cached as if no key had been given.
    if (!m_table->hasPinyin())
        m_query.pinyin.clear();
}

int TableSearch::count()
{
    return matches().size();
}

const QVector<int> &TableSearch::matches()
{
    LastMatches &last = lastMatches;
    // Comparing the shared_ptrs compares table identity, not contents.
    if (last.table == m_table && last.query == m_query)
        return last.rows;
    const SearchTable &table = *m_table;
    const int size = table.size();
    std::vector<char> matched(size_t(size), 0);
    // The keyword in the name, title, synopsis, names or keywords: one pass
    // over all of them.
    const QByteArray &text = table.keywordText();
    const QByteArray &needle = m_query.text;
    const char *base = text.constData();
    int at = 0;
    int row = 0;
    // An empty keyword skips this scan, so only the pinyin pass can mark rows.
    while (!needle.isEmpty() && at < text.size()) {
        const char *hit = static_cast<const char *>(
            memmem(base + at, size_t(text.size() - at), needle.constData(), size_t(needle.size())));
        if (!hit)
            break;
        // The hit's byte offset is turned into a row index; a result at or past size ends the
        // scan.
        row = table.rowAtKeywordOffset(int(hit - base), row);
        if (row >= size)
            break;
        matched[size_t(row)] = 1;
        // The scan resumes at the end of the hit row's span, so each row is marked once and extra
        // hits in the same row cost nothing.
        at = table.keywordSpanEnd(row);
        ++row;
    }
    // The pinyin key in the pinyin of a text row.
    if (!m_query.pinyin.isEmpty()) {
        for (int index = 0; index < size; ++index) {
            // Only text rows not already matched are tried against pinyin and initials.
            if (!matched[size_t(index)] && table.row(index).textRow
                && (contains(index, SearchTable::Pinyin, m_query.pinyin)
                    || contains(index, SearchTable::Initials, m_query.pinyin)))
                matched[size_t(index)] = 1;
        }
    }
    QVector<int> rows;
    for (int index = 0; index < size; ++index) {
        if (!matched[size_t(index)])
            continue;
        const SearchTable::Row &r = table.row(index);
        // A categoryId of zero or less means no category filter. A row whose category is unknown
        // fails a positive filter, as a row with an unknown source fails visibleOnly.
        if (m_query.categoryId > 0 && !(r.categoryId.known && r.categoryId.value == m_query.categoryId))
            continue;
        if (m_query.visibleOnly && !(r.localSource.known && r.localSource.value == m_query.localSource))
            continue;
        rows.append(index);
    }
    // The rows are stored before returning, so the page call that follows count finds them.
    last.table = m_table;
    last.query = m_query;
    last.rows = rows;
    return last.rows;
}

QVector<qint64> TableSearch::page(int start, int size)
{
    const QVector<int> &rows = matches();
    QVector<qint64> page;
    // Returns an empty page for a negative start, a size under one, or a start at or past the
    // number of matches.
    if (start < 0 || size < 1 || start >= rows.size())
        return page;
    // wanted is one past the page's last row, summed in 64 bits. For example, start 20, size 10
    // and 25 matches give 25.
    const int wanted = int(std::min<qint64>(qint64(start) + size, rows.size()));
    std::vector<OrderKey> keys;
    keys.reserve(size_t(rows.size()));
    for (const int index : rows) {
        const SearchTable::Row &r = m_table->row(index);
        qint64 sortKey = 0;
        if (m_query.sort >= 0)
            sortKey = m_query.descending ? -qint64(r.rank[m_query.sort]) : qint64(r.rank[m_query.sort]);
        bool exact = true;
        // The bounded form computes only the cheap levels. Rows needing more get WordOfNameOrTitle
        // as a bound, with exact set to false.
        const int level = levelOf(index, &exact);
        keys.push_back({sortKey, r.rowid, level, r.desktop, index, exact});
    }
    // The levels past the start of a name or title cost the most to work
    // out; most rows of a common keyword never need them. Until the rows
    // that come first all have their exact level: the rows that come first
    // by the lower bounds get theirs. Every other row's key is at least its
    // lower bound's, which is after all of those.
    for (;;) {
        // Moves the wanted keys that come first, by the current levels, to the front of keys, in
        // no particular order among themselves.
        std::nth_element(keys.begin(), keys.begin() + (wanted - 1), keys.end(), comesFirst);
        bool refined = false;
        for (int i = 0; i < wanted; ++i) {
            OrderKey &key = keys[size_t(i)];
            if (key.exact)
                continue;
            // Refining can push a row back out of the front, so the selection runs again until a
            // pass refines nothing.
            key.level = levelOf(key.index);
            key.exact = true;
            refined = true;
        }
        if (!refined)
            break;
    }
    // Rows before start are sorted as well, since their order decides which rows fall on the page.
    std::sort(keys.begin(), keys.begin() + wanted, comesFirst);
    for (int i = start; i < wanted; ++i)
        page.append(keys.at(size_t(i)).rowid);
    return page;
}

bool TableSearch::contains(int index, SearchTable::Field field, const QByteArray &needle) const
{
    int length = 0;
    const char *text = m_table->text(index, field, &length);
    return found(text, length, needle);
}

bool TableSearch::equals(int index, SearchTable::Field field, const QByteArray &value) const
{
    int length = 0;
    const char *text = m_table->text(index, field, &length);
    return length == value.size() && std::memcmp(text, value.constData(), size_t(length)) == 0;
}

bool TableSearch::startsWith(int index, SearchTable::Field field) const
{
    return startsWith(index, field, m_query.text);
}

bool TableSearch::startsWith(int index, SearchTable::Field field, const QByteArray &key) const
{
    int length = 0;
    const char *text = m_table->text(index, field, &length);
    return length >= key.size() && std::memcmp(text, key.constData(), size_t(key.size())) == 0;
}

// True when any line of the field begins with key. A trailing newline leaves an empty last line
// that only an empty key matches.
bool TableSearch::hasLineStart(int index, SearchTable::Field field, const QByteArray &key) const
{
    int length = 0;
    const char *text = m_table->text(index, field, &length);
    const char *end = text + length;
    for (const char *line = text; line <= end;) {
        if (end - line >= key.size() && std::memcmp(line, key.constData(), size_t(key.size())) == 0)
            return true;
        const char *lineEnd = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
        if (!lineEnd)
            break;
        line = lineEnd + 1;
    }
    return false;
}

// Reads the Names field line by line. wholeLine asks for a line equal to the keyword; otherwise a
// line starting with it is enough.
bool TableSearch::hasLine(int index, bool wholeLine) const
{
    int length = 0;
    const char *text = m_table->text(index, SearchTable::Names, &length);
    const QByteArray &key = m_query.text;
    const char *end = text + length;
    for (const char *line = text; line <= end;) {
        const char *lineEnd = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
        if (!lineEnd)
            lineEnd = end;
        const int lineLength = int(lineEnd - line);
        if ((wholeLine ? lineLength == key.size() : lineLength >= key.size())
            && std::memcmp(line, key.constData(), size_t(key.size())) == 0)
            return true;
        // Without a newline, lineEnd is end, so this step moves past end and ends the loop.
        line = lineEnd + 1;
    }
    return false;
}

bool TableSearch::hasWord(int index, SearchTable::Field field) const
{
    int length = 0;
    // Pads the field with blanks and turns separators, plus line breaks in Names, into blanks,
    // then looks for m_word. The keyword therefore has to stand as whole words. The length test
    // skips texts too short to hold it.
    const char *text = m_table->text(index, field, &length);
    if (length + 2 < m_word.size())
        return false;
    // Reused per thread, so each row does not allocate a fresh buffer.
    thread_local std::string words;
    words.assign(1, ' ');
    words.append(text, size_t(length));
    words.push_back(' ');
    for (char &c : words) {
        if (isWordSeparator(c) || (field == SearchTable::Names && c == '\n'))
            c = ' ';
    }
    return found(words.data(), int(words.size()), m_word);
}

// The Names, Keywords and pinyin checks in levelOf count only for text rows where one of these
// fields holds the keyword or the pinyin key.
bool TableSearch::inTextHits(int index) const
{
    if (!m_table->row(index).textRow)
        return false;
    return contains(index, SearchTable::Names, m_query.text) || contains(index, SearchTable::Keywords, m_query.text)
        || (!m_query.pinyin.isEmpty()
            && (contains(index, SearchTable::Pinyin, m_query.pinyin)
                || contains(index, SearchTable::Initials, m_query.pinyin)));
}

int TableSearch::levelOf(int index) const
{
    return levelOf(index, nullptr);
}

// Tests the levels from best to worst and returns the first that holds. A non-null exact stops
// after the start-of-name-or-title level, leaving the costlier word and substring tests for a
// later call.
int TableSearch::levelOf(int index, bool *exact) const
{
    using L = SearchClauses::Level;
    const QByteArray &key = m_query.text;
    const QByteArray &pinyin = m_query.pinyin;
    // An exact name match wins before any other field is looked at.
    if (equals(index, SearchTable::Name, key))
        return L::ExactName;
    const bool hits = inTextHits(index);
    const bool pinyinHits = hits && !pinyin.isEmpty();
    if (equals(index, SearchTable::Title, key) || (hits && hasLine(index, true))
        || (pinyinHits && equals(index, SearchTable::TitlePinyin, pinyin)))
        return L::ExactTitle;
    if (pinyinHits && equals(index, SearchTable::TitleInitials, pinyin))
        return L::TitleInitials;
    if (startsWith(index, SearchTable::Name) || startsWith(index, SearchTable::Title) || (hits && hasLine(index, false))
        || (pinyinHits
            && (startsWith(index, SearchTable::TitlePinyin, pinyin)
                || startsWith(index, SearchTable::TitleInitials, pinyin))))
        return L::NameOrTitleStart;
    if (exact) {
        // The rest only when asked again without a bound.
        *exact = false;
        return L::WordOfNameOrTitle;
    }
    if (hasWord(index, SearchTable::Name) || hasWord(index, SearchTable::Title)
        || (hits && hasWord(index, SearchTable::Names))
        || (pinyinHits && hasLineStart(index, SearchTable::Initials, pinyin)))
        return L::WordOfNameOrTitle;
    if (contains(index, SearchTable::Name, key) || contains(index, SearchTable::Title, key)
        || (hits && contains(index, SearchTable::Names, key)))
        return L::InNameOrTitle;
    if (hits && contains(index, SearchTable::Keywords, key))
        return L::InKeywords;
    if (contains(index, SearchTable::Synopsis, key))
        return L::InSynopsis;
    if (pinyinHits
        && (contains(index, SearchTable::Pinyin, pinyin) || contains(index, SearchTable::Initials, pinyin)))
        return L::InPinyin;
    return L::Elsewhere;
}
