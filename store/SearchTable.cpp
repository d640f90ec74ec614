/*
 * Holds a copy of every catalogue row's searchable texts, flags and sort ranks, in memory or
 * mapped from a file, so keyword searches can run without SQL. load first maps a table file
 * written earlier for the same catalogue stamp, checking its header, sizes, offsets, rows and
 * checksum. Failing that, read takes rows and ranks from the catalogue in one read transaction,
 * write saves them beside the index file, and that file is mapped again. readyFor hands out the
 * program-wide current table when its stamp matches, or else queues one load on a single-thread
 * pool and returns null meanwhile. Stamps whose load failed are not tried again.
 */
#include "store/SearchTable.h"

#include "store/SearchIndex.h"
#include "store/StoreLog.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// The table in use, the load in flight and the states whose load failed,
// program-wide. One table is kept: the catalogue the searches read.
struct Tables
{
    QMutex mutex;
    // A shared pointer, so a search keeps the table it got alive after a newer load replaces it.
    std::shared_ptr<const SearchTable> current;
    // One flag for all catalogues: at most one load is queued or running at a time.
    bool loading = false;
    QSet<QString> failed;               // stamps of catalogue states whose load failed
    // Set at exit; cancelRequested then makes a reading statement stop, so the destructor's wait
    // ends soon.
    std::atomic<bool> cancel{false};
    std::atomic<bool> enabled{true};
    QThreadPool pool;

    Tables() { pool.setMaxThreadCount(1); }
    ~Tables()
    {
        cancel = true;
        pool.waitForDone();
    }
};

Tables &tables()
{
    static Tables instance;
    return instance;
}

int cancelRequested(void *)
{
    return tables().cancel ? 1 : 0;
}

bool prepares(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *probe = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &probe, nullptr);
    sqlite3_finalize(probe);
    return rc == SQLITE_OK;
}

QString errorOf(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// A text column as LIKE reads it: up to its first NUL, ASCII letters folded.
void appendFolded(QByteArray &to, sqlite3_stmt *statement, int column)
{
    // A NULL column gives a null pointer and so an empty text. Either way a NUL closes the field,
    // so each column adds exactly one NUL. Only ASCII A to Z are folded; the bytes of other UTF-8
    // letters are 0x80 or above and stay as they are.
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    const int start = to.size();
    if (text)
        to.append(text, int(std::strlen(text)));
    for (int i = start; i < to.size(); ++i) {
        const char c = to.at(i);
        if (c >= 'A' && c <= 'Z')
            to[i] = char(c + ('a' - 'A'));
    }
    to.append('\0');
}

bool fitsIn32(qint64 value)
{
    return value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
}

// False when the column holds an integer the table cannot keep in 32 bits.
bool readNumber(sqlite3_stmt *statement, int column, SearchTable::Number *number)
{
    // NULL, text and fractional values leave the number unknown and still succeed; only an integer
    // beyond 32 bits fails the read. Example: 3.0 becomes 3, 2.5 stays unknown, and 5000000000
    // fails. The range test keeps the conversion to qint64 defined.
    qint64 value = 0;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        value = sqlite3_column_int64(statement, column);
        break;
    case SQLITE_FLOAT: {
        const double real = sqlite3_column_double(statement, column);
        if (!(real >= -9.0e18 && real <= 9.0e18 && real == double(qint64(real))))
            return true;
        value = qint64(real);
        break;
    }
    default:
        return true;
    }
    if (!fitsIn32(value))
        return false;
    number->value = qint32(value);
    number->known = true;
    return true;
}

// An empty text for the rows without pinyin.
const char kNoText[] = "";

void lowerThisThreadsPriority()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

// The table's file: this header, then the rows, the keyword offsets, the
// rows with pinyin, the pinyin offsets, the keyword text and the pinyin
// text, one after the other, nothing else. Written by this machine for
// itself: numbers in its own byte order, rows as the program lays them out
// (the header names the row size).
struct FileHeader
{
    char magic[8];
    quint32 version;
    quint32 rowSize;
    char stamp[160];                   // the catalogue state, NUL-padded
    quint32 flags;
    quint32 rowCount;
    quint32 pinyinRowCount;
    // Written as zero, and map refuses any other value.
    quint32 reserved;
    quint64 keywordTextSize;
    quint64 pinyinTextSize;
    quint64 checksum;                  // of everything after the header
};

// The header is written and read as raw bytes, so its layout must stay fixed.
static_assert(sizeof(FileHeader) == 216, "the file's header has no padding");
// Rows are written as raw bytes too; header.rowSize lets map refuse a file written with another
// row layout.
static_assert(sizeof(SearchTable::Row) == 36, "rows have no padding but their spare bytes");

const char kFileMagic[8] = {'S', 'W', 'C', 'T', 'A', 'B', 'L', 'E'};
const quint32 kFileVersion = 1;
const quint32 kHasTextTable = 1;
const quint32 kHasPinyin = 2;
// Limits that map checks before adding up the layout, so the sums cannot overflow. The text limit
// is the same one readRows stops at.
const quint32 kMostRows = 1u << 26;
const quint64 kMostText = 0x7fffff00;
// The texts that a row keeps in the pinyin part: the fields from keywordFields up to FieldCount.
const int kPinyinFields = SearchTable::FieldCount - SearchTable::keywordFields;

// Where each part of a file with these counts lies, and the whole size.
struct FileLayout
{
    quint64 rows, keywordStart, pinyinRows, pinyinStart, keywordText, pinyinText, end;

    // Example with 10 rows of 36 bytes, 2 of them with pinyin: the rows start at 216, the keyword
    // offsets at 576 (11 of them), the pinyin rows at 620, the pinyin offsets at 628 (3 of them),
    // and the keyword text at 640. Each offset list has one entry more than its rows.
    explicit FileLayout(const FileHeader &header)
    {
        rows = sizeof(FileHeader);
        keywordStart = rows + quint64(header.rowCount) * sizeof(SearchTable::Row);
        pinyinRows = keywordStart + (quint64(header.rowCount) + 1) * 4;
        pinyinStart = pinyinRows + quint64(header.pinyinRowCount) * 4;
        keywordText = pinyinStart + (quint64(header.pinyinRowCount) + 1) * 4;
        pinyinText = keywordText + header.keywordTextSize;
        end = pinyinText + header.pinyinTextSize;
    }
};

// A checksum of a byte stream fed in pieces of any length: enough to tell a
// damaged or cut file from the one written.
class Checksum
{
public:
    // Bytes are mixed eight at a time. A piece that does not end on a multiple of eight leaves its
    // remainder in m_carry for the next call, so the result depends only on the whole stream, not
    // on how it was split. Example: 3 bytes, then 6: the second call completes the word with 5
    // bytes, mixes it and carries 1.
    void add(const char *data, size_t length)
    {
        m_length += length;
        while (length > 0 && m_carried > 0) {
            m_carry[m_carried++] = *data++;
            --length;
            if (m_carried == 8) {
                mix(m_carry);
                m_carried = 0;
            }
        }
        for (; length >= 8; data += 8, length -= 8)
            mix(data);
        for (; length > 0; --length)
            m_carry[m_carried++] = *data++;
    }

    quint64 value() const
    {
        // Works on a copy, so more bytes can still be added afterwards. The last partial word is
        // padded with zeros and mixed, and the total length is folded in, so streams that differ
        // only in trailing zero bytes still differ.
        Checksum last = *this;
        std::memset(last.m_carry + last.m_carried, 0, size_t(8 - last.m_carried));
        last.mix(last.m_carry);
        return last.m_hash ^ (m_length * 0x9e3779b97f4a7c15ull);
    }

private:
    void mix(const char *word)
    {
        quint64 value = 0;
        std::memcpy(&value, word, 8);
        m_hash = (m_hash ^ value) * 0xff51afd7ed558ccdull;
        m_hash ^= m_hash >> 33;
    }

    quint64 m_hash = 0xcbf29ce484222325ull;
    quint64 m_length = 0;
    char m_carry[8] = {};
    int m_carried = 0;
};

// Reads [offset, offset + size) of the file with read() (not through the
// mapping: what is checked need not stay resident), in pieces of a multiple
// of `unit` bytes, adding each to the checksum and handing it to `check`.
template<typename Check>
bool readPart(int fd, quint64 offset, quint64 size, size_t unit, Checksum *checksum, Check check)
{
    // Pieces are a whole multiple of unit, so no row straddles two pieces: with 36-byte rows a
    // piece is 7281 rows, or 262116 bytes. Text parts use unit 1, and so 262144 bytes.
    const size_t piece = (256 * 1024 / unit) * unit;
    std::vector<char> buffer(piece);
    quint64 done = 0;
    while (done < size) {
        const size_t want = size_t(std::min<quint64>(piece, size - done));
        size_t got = 0;
        while (got < want) {
            // pread at an explicit offset leaves the descriptor's position alone; reaching the end
            // of the file or an error before size bytes fails the part.
            const ssize_t n = pread(fd, buffer.data() + got, want - got, off_t(offset + done + got));
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        checksum->add(buffer.data(), got);
        // check gets each piece together with its offset from the start of the part.
        if (!check(buffer.data(), got, done))
            return false;
        done += got;
    }
    return true;
}

// Rows in rowid order, their flags 0 or 1 and the desktop mark 0 to 2 (a
// bool of any other value is not one).
bool rowsAreSound(const char *data, size_t size, qint64 *lastRowid)
{
    using Row = SearchTable::Row;
    using Number = SearchTable::Number;
    // Fields are read by byte offset from the raw bytes, so a bool byte other than 0 or 1 is
    // refused before it is ever read as a bool. lastRowid carries across pieces, so rowids must
    // rise strictly over the whole part, with no duplicates.
    for (size_t at = 0; at + sizeof(Row) <= size; at += sizeof(Row)) {
        const char *row = data + at;
        qint32 rowid = 0;
        std::memcpy(&rowid, row + offsetof(Row, rowid), sizeof rowid);
        const auto flag = [row](size_t offset) { return static_cast<unsigned char>(row[offset]); };
        if (rowid <= *lastRowid || flag(offsetof(Row, categoryId) + offsetof(Number, known)) > 1
            || flag(offsetof(Row, localSource) + offsetof(Number, known)) > 1 || flag(offsetof(Row, textRow)) > 1
            || flag(offsetof(Row, desktop)) > 2)
            return false;
        *lastRowid = rowid;
    }
    return true;
}

// Walks a text part: every span (starts[i] to starts[i + 1]) holds exactly
// `fields` texts, each ending in a NUL, so that a field found by stepping
// over the NULs before it never leaves its row.
class SpanCheck
{
public:
    SpanCheck(const quint32 *starts, int count, int fields)
        : m_starts(starts)
        , m_count(count)
        , m_fields(fields)
    {
    }

    bool operator()(const char *data, size_t size, quint64 offset)
    {
        const char *at = data;
        const char *end = data + size;
        // The NULs seen and the current row carry across pieces, so a field split between two
        // reads is still handled. After the fields-th NUL of a row, the position just past it,
        // measured from the start of the text, must equal the next row's start. Example with 2
        // fields: "ab\0c\0" as row 0 needs starts[1] == 5.
        while (const char *nul = static_cast<const char *>(std::memchr(at, 0, size_t(end - at)))) {
            at = nul + 1;
            if (++m_nuls < m_fields)
                continue;
            // More row ends than there are rows also fail.
            if (m_row >= m_count || quint64(m_starts[m_row + 1]) != offset + quint64(at - data))
                return false;
            ++m_row;
            m_nuls = 0;
        }
        return true;
    }

    // Every row closed, and no partial row left after the last piece.
    bool complete() const { return m_row == m_count && m_nuls == 0; }

private:
    const quint32 *m_starts;
    const int m_count;
    const int m_fields;
    int m_row = 0;
    int m_nuls = 0;
};

template<typename T>
const T *partAt(const char *base, quint64 offset)
{
    return reinterpret_cast<const T *>(base + offset);
}

} // namespace

QString SearchTable::sortExpression(Sort sort)
{
    switch (sort) {
    case ByDownloads: return QStringLiteral("totalDownloadedCount");
    case ByTitle: return QStringLiteral("title");
    case ByRating: return QStringLiteral("(cast(score as varchar(100)) + '.00')/ratercount");
    case SortCount: break;
    }
    return QString();
}

// Folds a keyword the way appendFolded folds the texts, so that comparing their bytes agrees with
// LIKE's ASCII-only case folding.
QByteArray SearchTable::fold(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    for (char &c : bytes) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    }
    return bytes;
}

const QString &SearchTable::catalogueFile() const
{
    return m_catalogueFile;
}

const QString &SearchTable::stamp() const
{
    return m_stamp;
}

bool SearchTable::hasTextTable() const
{
    return m_textTable;
}

bool SearchTable::hasPinyin() const
{
    return m_pinyin;
}

int SearchTable::size() const
{
    return m_rowCount;
}

const SearchTable::Row &SearchTable::row(int index) const
{
    Q_ASSERT(index >= 0 && index < m_rowCount);
    return m_rowData[index];
}

const char *SearchTable::text(int index, Field field, int *length) const
{
    // Fields below keywordFields lie in every row's keyword span. The others lie only in rows
    // listed in m_pinyinRowData, which is found by binary search because the list rises (map
    // checks this). An unlisted row gives an empty text.
    const bool keyword = field < keywordFields;
    int slot = index;
    if (!keyword) {
        const qint32 *pinyinEnd = m_pinyinRowData + m_pinyinRowCount;
        const qint32 *found = std::lower_bound(m_pinyinRowData, pinyinEnd, index);
        if (found == pinyinEnd || *found != index) {
            *length = 0;
            return kNoText;
        }
        slot = int(found - m_pinyinRowData);
    }
    // One offset a row: its fields follow one another, each ending in a NUL.
    const char *at = keyword ? m_keywordText.constData() + m_keywordStartData[slot]
                             : m_pinyinText.constData() + m_pinyinStartData[slot];
    // Pinyin spans begin at field keywordFields, so counting starts there. Example: field
    // keywordFields + 1 skips one NUL-ended text of that row's pinyin span.
    for (int skipped = keyword ? 0 : keywordFields; skipped < field; ++skipped)
        at += std::strlen(at) + 1;
    *length = int(std::strlen(at));
    return at;
}

qint64 SearchTable::memoryBytes() const
{
    // Rows, both texts and the offset lists: rowCount + 1 keyword starts, pinyinRowCount row
    // numbers and pinyinRowCount + 1 pinyin starts, four bytes each. For a mapped table this is
    // the file's size less its header.
    return qint64(m_rowCount) * qint64(sizeof(Row)) + m_keywordText.size() + m_pinyinText.size()
        + (qint64(m_rowCount) + 1 + m_pinyinRowCount * 2 + 1) * 4;
}

bool SearchTable::isMapped() const
{
    return m_mapping != nullptr;
}

SearchTable::~SearchTable()
{
    // A mapped table's pointers and its fromRawData texts all point into this mapping, which lives
    // exactly as long as the table.
    if (m_mapping)
        munmap(m_mapping, m_mappingSize);
}

const QByteArray &SearchTable::keywordText() const
{
    return m_keywordText;
}

// A row's span ends where the next row's starts; the list has one entry more than there are rows.
int SearchTable::keywordSpanEnd(int index) const
{
    Q_ASSERT(index >= 0 && index < m_rowCount);
    return int(m_keywordStartData[index + 1]);
}

// Walks forward from from, so a caller handling hits at rising offsets can pass the last row it
// found. Example: with spans ending at 10 and 20, offset 12 from 0 gives row 1.
int SearchTable::rowAtKeywordOffset(int offset, int from) const
{
    int index = from;
    while (index < m_rowCount && keywordSpanEnd(index) <= offset)
        ++index;
    return index;
}

bool SearchTable::readRows(sqlite3 *db, QString *error)
{
    // The text table counts only when all four of its columns exist, and pinyin only when all four
    // pinyin columns exist.
    m_textTable = prepares(db, "select software, names, keywords, desktopApp from isoftware_text limit 0");
    m_pinyin = m_textTable
        && prepares(db, "select titlePinyin, titleInitials, pinyin, initials from isoftware_text limit 0");
    if (m_textTable) {
        // The searches test a name against "software in (select ...)": a
        // name with two text rows would count once there, which a join does
        // not reproduce. No table for such a catalogue.
        sqlite3_stmt *unique = nullptr;
        bool isUnique = false;
        // If preparing or stepping fails, isUnique stays false and the table is refused as well.
        if (sqlite3_prepare_v2(db, "select count(*) = count(distinct software) from isoftware_text", -1, &unique,
                               nullptr)
                == SQLITE_OK
            && sqlite3_step(unique) == SQLITE_ROW)
            isUnique = sqlite3_column_int(unique, 0) == 1;
        sqlite3_finalize(unique);
        if (!isUnique) {
            *error = QStringLiteral("isoftware_text names a package twice");
            return false;
        }
    }
    // Fourteen columns in one fixed order either way: rowid, name, title, synopsis, category,
    // local source, the text-row flag, names, keywords, the desktop mark, then four pinyin texts.
    // Ordering by rowid is what readRanks' binary search needs.
    const QByteArray sql = !m_textTable
        ? QByteArray("select rowid, software, title, short_desc, categoryId, isLocalSource, 0, null, null, null, "
                     "null, null, null, null from isoftware order by rowid")
        : QByteArray("select i.rowid, i.software, i.title, i.short_desc, i.categoryId, i.isLocalSource, "
                     "t.software is not null, t.names, t.keywords, (t.desktopApp = 1), ")
            + (m_pinyin ? "t.titlePinyin, t.titleInitials, t.pinyin, t.initials " : "null, null, null, null ")
            + "from isoftware i left join isoftware_text t on t.software = i.software order by i.rowid";
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &statement, nullptr) != SQLITE_OK) {
        *error = errorOf(db);
        return false;
    }
    int rc = SQLITE_ROW;
    QByteArray pinyin;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        const qint64 rowid = sqlite3_column_int64(statement, 0);
        // A value beyond 32 bits stops the read; SQLITE_RANGE only marks the reason for the
        // message below.
        if (!fitsIn32(rowid) || !readNumber(statement, 4, &row.categoryId)
            || !readNumber(statement, 5, &row.localSource)) {
            rc = SQLITE_RANGE;
            break;
        }
        row.rowid = qint32(rowid);
        row.textRow = sqlite3_column_int(statement, 6) != 0;
        // desktop stays 0 without a text row or when desktopApp is NULL; it is 2 when desktopApp
        // is 1, and 1 for any other value.
        if (row.textRow && sqlite3_column_type(statement, 9) != SQLITE_NULL)
            row.desktop = sqlite3_column_int(statement, 9) != 0 ? 2 : 1;
        m_rows.append(row);
        // The start is taken before the row's five texts are appended, so entry i is row i's first
        // byte.
        m_keywordStart.append(quint32(m_keywordText.size()));
        for (const int column : {1, 2, 3, 7, 8})
            appendFolded(m_keywordText, statement, column);
        // Most rows have no pinyin: only those that do keep texts and offsets.
        pinyin.clear();
        for (const int column : {10, 11, 12, 13})
            appendFolded(pinyin, statement, column);
        // Four empty fields are four NULs, so more than four bytes means at least one pinyin text
        // is not empty.
        if (pinyin.size() > 4) {
            m_pinyinRows.append(m_rows.size() - 1);
            m_pinyinStart.append(quint32(m_pinyinText.size()));
            m_pinyinText.append(pinyin);
        }
        // Checked after every row, so the quint32 offsets and the int size that fromRawData takes
        // stay in range.
        if (m_keywordText.size() > 0x7fffff00) {
            rc = SQLITE_TOOBIG;
            break;
        }
    }
    // The closing entries make each list one longer than its rows, giving the end of the last
    // row's span.
    m_keywordStart.append(quint32(m_keywordText.size()));
    m_pinyinStart.append(quint32(m_pinyinText.size()));
    // Kept for as long as the catalogue stays: no room to grow.
    m_rows.squeeze();
    m_keywordText.squeeze();
    m_pinyinText.squeeze();
    m_keywordStart.squeeze();
    m_pinyinStart.squeeze();
    m_pinyinRows.squeeze();
    // Pointers are set even on failure; read then throws the table away.
    useOwnData();
    if (rc == SQLITE_TOOBIG)
        *error = QStringLiteral("too much text");
    else if (rc == SQLITE_RANGE)
        *error = QStringLiteral("a row id or number beyond 32 bits");
    else if (rc != SQLITE_DONE)
        *error = errorOf(db);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

bool SearchTable::readRanks(sqlite3 *db, QString *error)
{
    // One statement for each sort key. dense_rank gives equal values the same rank with no gaps:
    // 5, 5, 9 give 1, 1, 2. Comparing ranks thus orders rows the way the expression does.
    for (int sort = 0; sort < SortCount; ++sort) {
        const QByteArray sql = QStringLiteral("select rowid, dense_rank() over (order by %1) from isoftware")
                                   .arg(sortExpression(Sort(sort)))
                                   .toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &statement, nullptr) != SQLITE_OK) {
            *error = errorOf(db);
            return false;
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(statement, 0);
            // Binary search over the rows in rowid order; a rowid that is not among them means the
            // catalogue differs from what readRows saw.
            const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), rowid,
                                             [](const Row &row, qint64 id) { return qint64(row.rowid) < id; });
            if (at == m_rows.end() || at->rowid != rowid) {
                rc = SQLITE_CORRUPT;
                break;
            }
            at->rank[sort] = sqlite3_column_int(statement, 1);
        }
        if (rc != SQLITE_DONE)
            *error = rc == SQLITE_CORRUPT ? QStringLiteral("rows changed while ranked") : errorOf(db);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            return false;
    }
    return true;
}

void SearchTable::useOwnData()
{
    m_rowData = m_rows.constData();
    m_rowCount = m_rows.size();
    m_keywordStartData = m_keywordStart.constData();
    m_pinyinRowData = m_pinyinRows.constData();
    m_pinyinRowCount = m_pinyinRows.size();
    m_pinyinStartData = m_pinyinStart.constData();
}

std::shared_ptr<SearchTable> SearchTable::read(const QString &catalogueFile, const QString &stamp, QString *error)
{
    std::shared_ptr<SearchTable> table(new SearchTable);
    table->m_catalogueFile = catalogueFile;
    table->m_stamp = stamp;
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(catalogueFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK;
    if (!ok)
        *error = errorOf(db);
    if (ok) {
        // Lets the cancel set at exit stop a long read.
        sqlite3_progress_handler(db, 10000, cancelRequested, nullptr);
        // One read transaction: rows and ranks of the same state.
        ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK && table->readRows(db, error)
            && table->readRanks(db, error);
        // A failed begin sets no message of its own, so the handle's error is taken.
        if (!ok && error->isEmpty())
            *error = errorOf(db);
    }
    sqlite3_close(db);
    // Compared again after closing: a catalogue replaced during the read would otherwise leave an
    // older state's rows labelled with the new stamp.
    if (ok && SearchIndex::stampOf(catalogueFile) != stamp) {
        ok = false;
        *error = QStringLiteral("the catalogue changed while it was read");
    }
    if (!ok)
        return nullptr;
    // The pointers are taken again after readRanks has written ranks through m_rows.
    table->useOwnData();
    return table;
}

bool SearchTable::write(const QString &file, QString *error) const
{
    // Zeroed first, so the stamp's unused bytes and reserved are zero, as map requires.
    FileHeader header {};
    std::memcpy(header.magic, kFileMagic, sizeof header.magic);
    header.version = kFileVersion;
    header.rowSize = sizeof(Row);
    const QByteArray stamp = m_stamp.toUtf8();
    // The stamp needs a NUL after it inside the field, so it can be at most 159 bytes.
    if (stamp.size() >= int(sizeof header.stamp)) {
        *error = QStringLiteral("catalogue state too long for the file");
        return false;
    }
    std::memcpy(header.stamp, stamp.constData(), size_t(stamp.size()));
    header.flags = (m_textTable ? kHasTextTable : 0) | (m_pinyin ? kHasPinyin : 0);
    header.rowCount = quint32(m_rowCount);
    header.pinyinRowCount = quint32(m_pinyinRowCount);
    header.keywordTextSize = quint64(m_keywordText.size());
    header.pinyinTextSize = quint64(m_pinyinText.size());
    // The parts in the order FileLayout expects; the checksum covers them in the same order that
    // map reads them back.
    const std::pair<const char *, size_t> parts[] = {
        {reinterpret_cast<const char *>(m_rowData), size_t(m_rowCount) * sizeof(Row)},
        {reinterpret_cast<const char *>(m_keywordStartData), (size_t(m_rowCount) + 1) * 4},
        {reinterpret_cast<const char *>(m_pinyinRowData), size_t(m_pinyinRowCount) * 4},
        {reinterpret_cast<const char *>(m_pinyinStartData), (size_t(m_pinyinRowCount) + 1) * 4},
        {m_keywordText.constData(), size_t(m_keywordText.size())},
        {m_pinyinText.constData(), size_t(m_pinyinText.size())},
    };
    Checksum checksum;
    for (const auto &part : parts)
        checksum.add(part.first, part.second);
    header.checksum = checksum.value();
    // Written beside its final name and renamed into place: a search that
    // maps the file sees the old one or the new one, never part of one.
    QSaveFile out(file);
    // QSaveFile writes to a temporary file, and commit renames it only if every write succeeded.
    bool ok = out.open(QIODevice::WriteOnly)
        && out.write(reinterpret_cast<const char *>(&header), sizeof header) == qint64(sizeof header);
    for (const auto &part : parts)
        ok = ok && out.write(part.first, qint64(part.second)) == qint64(part.second);
    ok = ok && out.commit();
    if (!ok)
        *error = out.errorString();
    return ok;
}

std::shared_ptr<SearchTable> SearchTable::map(const QString &file, const QString &catalogueFile,
                                              const QString &stamp, QString *error)
{
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("no file");
        return nullptr;
    }
    struct stat info {};
    FileHeader header {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
        && pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header);
    const QByteArray wanted = stamp.toUtf8();
    // The stamp must match byte for byte and be followed by a NUL, so a longer stamp with the same
    // beginning is refused.
    ok = ok && std::memcmp(header.magic, kFileMagic, sizeof header.magic) == 0 && header.version == kFileVersion
        && header.rowSize == sizeof(Row) && header.reserved == 0 && (header.flags & ~(kHasTextTable | kHasPinyin)) == 0
        && wanted.size() < int(sizeof header.stamp)
        && std::memcmp(header.stamp, wanted.constData(), size_t(wanted.size())) == 0
        && header.stamp[wanted.size()] == '\0';
    if (!ok) {
        ::close(fd);
        *error = QStringLiteral("not a table of the catalogue's present state");
        return nullptr;
    }
    // The counts are bounded before the layout adds them up; the file must then be exactly as long
    // as the layout.
    ok = header.rowCount <= kMostRows && header.pinyinRowCount <= header.rowCount
        && header.keywordTextSize <= kMostText && header.pinyinTextSize <= kMostText
        && FileLayout(header).end == quint64(info.st_size);
    // Read-only and private: nothing is ever written through the mapping.
    void *mapping = ok ? mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    if (mapping == MAP_FAILED) {
        ::close(fd);
        *error = ok ? QString::fromLocal8Bit(strerror(errno)) : QStringLiteral("sizes do not add up");
        return nullptr;
    }
    std::shared_ptr<SearchTable> table(new SearchTable);
    // From here the table owns the mapping, so each null return below unmaps it in the destructor.
    table->m_mapping = mapping;
    table->m_mappingSize = size_t(info.st_size);
    const FileLayout layout(header);
    const char *base = static_cast<const char *>(mapping);
    const int rows = int(header.rowCount);
    const int pinyinRows = int(header.pinyinRowCount);
    table->m_catalogueFile = catalogueFile;
    table->m_stamp = stamp;
    table->m_textTable = header.flags & kHasTextTable;
    table->m_pinyin = header.flags & kHasPinyin;
    table->m_rowData = partAt<Row>(base, layout.rows);
    table->m_rowCount = rows;
    table->m_keywordStartData = partAt<quint32>(base, layout.keywordStart);
    table->m_pinyinRowData = partAt<qint32>(base, layout.pinyinRows);
    table->m_pinyinRowCount = pinyinRows;
    table->m_pinyinStartData = partAt<quint32>(base, layout.pinyinStart);
    table->m_keywordText = QByteArray::fromRawData(base + layout.keywordText, int(header.keywordTextSize));
    table->m_pinyinText = QByteArray::fromRawData(base + layout.pinyinText, int(header.pinyinTextSize));
    // Offsets and the rows with pinyin (searched by halves) in order and
    // within their texts; every row's fields within its span; the rows'
    // flags; and the checksum of it all.
    const quint32 *keywordStart = table->m_keywordStartData;
    const quint32 *pinyinStart = table->m_pinyinStartData;
    const qint32 *pinyinRowData = table->m_pinyinRowData;
    // The outer offsets first: both lists must start at 0 and end at their text's size. The inner
    // offsets are checked by SpanCheck.
    ok = keywordStart[0] == 0 && keywordStart[rows] == header.keywordTextSize && pinyinStart[0] == 0
        && pinyinStart[pinyinRows] == header.pinyinTextSize;
    // Rows with pinyin must be valid row numbers in strictly rising order, which the binary search
    // in text relies on.
    for (int i = 0; ok && i < pinyinRows; ++i)
        ok = pinyinRowData[i] >= 0 && pinyinRowData[i] < rows && (i == 0 || pinyinRowData[i - 1] < pinyinRowData[i]);
    if (!ok)
        *error = QStringLiteral("damaged: offsets or rows with pinyin out of bounds");
    Checksum checksum;
    qint64 lastRowid = std::numeric_limits<qint64>::min();
    const auto noCheck = [](const char *, size_t, quint64) { return true; };
    SpanCheck keywordSpans(keywordStart, rows, keywordFields);
    SpanCheck pinyinSpans(pinyinStart, pinyinRows, kPinyinFields);
    // The parts are read in file order into one checksum: the rows, then the three offset lists,
    // then the two texts.
    if (ok
        && !readPart(fd, layout.rows, layout.keywordStart - layout.rows, sizeof(Row), &checksum,
                     [&lastRowid](const char *data, size_t size, quint64) {
                         return rowsAreSound(data, size, &lastRowid);
                     })) {
        ok = false;
        *error = QStringLiteral("damaged: rows out of order or not readable");
    }
    if (ok
        && !(readPart(fd, layout.keywordStart, layout.keywordText - layout.keywordStart, 4, &checksum, noCheck)
             && readPart(fd, layout.keywordText, header.keywordTextSize, 1, &checksum, std::ref(keywordSpans))
             && keywordSpans.complete()
             && readPart(fd, layout.pinyinText, header.pinyinTextSize, 1, &checksum, std::ref(pinyinSpans))
             && pinyinSpans.complete())) {
        ok = false;
        *error = QStringLiteral("damaged: fields beyond their rows or not readable");
    }
    // The checksum comes last, so a structural fault is reported by its own message first.
    if (ok && checksum.value() != header.checksum) {
        ok = false;
        *error = QStringLiteral("damaged: checksum");
    }
    ::close(fd);
    return ok ? table : nullptr;
}

std::shared_ptr<SearchTable> SearchTable::load(const QString &catalogueFile, QString *error)
{
    const QString stamp = SearchIndex::stampOf(catalogueFile);
    if (stamp.isEmpty()) {
        *error = QStringLiteral("no catalogue file");
        return nullptr;
    }
    const QString file = fileFor(catalogueFile);
    QString why;
    std::shared_ptr<SearchTable> table = map(file, catalogueFile, stamp, &why);
    if (table) {
        qCDebug(storeLog) << "search table mapped:" << file << table->size() << "rows," << table->m_pinyinRowCount
                          << "with pinyin," << table->memoryBytes() << "bytes";
        return table;
    }
    qCDebug(storeLog) << "search table file not used:" << file << why;
    // A file that is missing, belongs to another state or is damaged is rebuilt from the
    // catalogue.
    table = read(catalogueFile, stamp, error);
    if (!table)
        return nullptr;
    std::shared_ptr<SearchTable> mapped;
    // The read table's data is written, then mapped back; if either step fails, the table stays in
    // memory.
    if (table->write(file, &why))
        mapped = map(file, catalogueFile, stamp, &why);
    if (mapped) {
        // What was read goes back to the system: the searches read the file.
        table.reset();
        // malloc_trim hands the freed heap of the read copy back to the system.
        malloc_trim(0);
        table = mapped;
    } else {
        qCDebug(storeLog) << "search table kept in memory:" << file << why;
    }
    qCDebug(storeLog) << "search table loaded:" << table->size() << "rows," << table->m_pinyinRowCount
                      << "with pinyin," << table->memoryBytes() << "bytes," << (mapped ? "mapped" : "in memory");
    return table;
}

bool SearchTable::loadNow(const QString &catalogueFile, QString *error)
{
    QString reason;
    // Runs on the calling thread, and replaces the current table whether or not a background load
    // is under way.
    const std::shared_ptr<const SearchTable> table = load(catalogueFile, &reason);
    if (!table) {
        if (error)
            *error = reason;
        return false;
    }
    Tables &all = tables();
    QMutexLocker lock(&all.mutex);
    all.current = table;
    return true;
}

std::shared_ptr<const SearchTable> SearchTable::readyFor(const QString &catalogueFile)
{
    Tables &all = tables();
    if (!all.enabled || catalogueFile.isEmpty())
        return nullptr;
    // The stamp names the file (device and inode) however its path is spelt.
    const QString stamp = SearchIndex::stampOf(catalogueFile);
    QMutexLocker lock(&all.mutex);
    // A matching stamp returns the table at once; a table of another state stays current until a
    // new load replaces it.
    if (all.current && all.current->m_stamp == stamp)
        return all.current;
    // Nothing is queued while a load runs, for a state that failed, or at exit; the caller
    // searches without the table meanwhile.
    if (stamp.isEmpty() || all.loading || all.failed.contains(stamp) || all.cancel)
        return nullptr;
    all.loading = true;
    all.pool.start([catalogueFile, stamp] {
        lowerThisThreadsPriority();
        QString error;
        const std::shared_ptr<const SearchTable> table = load(catalogueFile, &error);
        Tables &all = tables();
        QMutexLocker lock(&all.mutex);
        // Cleared under the mutex in both cases, so the next readyFor can queue again.
        all.loading = false;
        if (table) {
            all.current = table;
        } else {
            all.failed.insert(stamp);
            qCDebug(storeLog) << "search table not loaded:" << catalogueFile << error;
        }
    });
    return nullptr;
}

void SearchTable::waitForLoads()
{
    tables().pool.waitForDone();
}

QString SearchTable::fileFor(const QString &catalogueFile)
{
    // Example: x-search.db gives x-search.table.
    QString file = SearchIndex::indexFileFor(catalogueFile);
    if (file.endsWith(QLatin1String(".db")))
        file.chop(3);
    return file + QStringLiteral(".table");
}

void SearchTable::setEnabled(bool enabled)
{
    tables().enabled = enabled;
}

bool SearchTable::isEnabled()
{
    return tables().enabled;
}
