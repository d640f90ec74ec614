#include "store/SearchTable.h"

#include "store/SearchIndex.h"
#include "store/StoreLog.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace {

// The table in use, the load in flight and the states whose load failed,
// program-wide. One table is kept: the catalogue the searches read.
struct Tables
{
    QMutex mutex;
    std::shared_ptr<const SearchTable> current;
    bool loading = false;
    QSet<QString> failed;               // stamps of catalogue states whose load failed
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
    return m_rows.size();
}

const SearchTable::Row &SearchTable::row(int index) const
{
    return m_rows.at(index);
}

const char *SearchTable::text(int index, Field field, int *length) const
{
    const bool keyword = field < keywordFields;
    int slot = index;
    if (!keyword) {
        const auto found = std::lower_bound(m_pinyinRows.cbegin(), m_pinyinRows.cend(), index);
        if (found == m_pinyinRows.cend() || *found != index) {
            *length = 0;
            return kNoText;
        }
        slot = int(found - m_pinyinRows.cbegin());
    }
    // One offset a row: its fields follow one another, each ending in a NUL.
    const char *at = keyword ? m_keywordText.constData() + m_keywordStart.at(slot)
                             : m_pinyinText.constData() + m_pinyinStart.at(slot);
    for (int skipped = keyword ? 0 : keywordFields; skipped < field; ++skipped)
        at += std::strlen(at) + 1;
    *length = int(std::strlen(at));
    return at;
}

qint64 SearchTable::memoryBytes() const
{
    return qint64(m_rows.capacity()) * qint64(sizeof(Row)) + m_keywordText.capacity() + m_pinyinText.capacity()
        + (qint64(m_keywordStart.capacity()) + m_pinyinStart.capacity() + m_pinyinRows.capacity()) * 4;
}

const QByteArray &SearchTable::keywordText() const
{
    return m_keywordText;
}

int SearchTable::keywordSpanEnd(int index) const
{
    return int(m_keywordStart.at(index + 1));
}

int SearchTable::rowAtKeywordOffset(int offset, int from) const
{
    int index = from;
    while (index < m_rows.size() && keywordSpanEnd(index) <= offset)
        ++index;
    return index;
}

bool SearchTable::readRows(sqlite3 *db, QString *error)
{
    m_textTable = prepares(db, "select software, names, keywords, desktopApp from isoftware_text limit 0");
    m_pinyin = m_textTable
        && prepares(db, "select titlePinyin, titleInitials, pinyin, initials from isoftware_text limit 0");
    if (m_textTable) {
        // The searches test a name against "software in (select ...)": a
        // name with two text rows would count once there, which a join does
        // not reproduce. No table for such a catalogue.
        sqlite3_stmt *unique = nullptr;
        bool isUnique = false;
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
        if (!fitsIn32(rowid) || !readNumber(statement, 4, &row.categoryId)
            || !readNumber(statement, 5, &row.localSource)) {
            rc = SQLITE_RANGE;
            break;
        }
        row.rowid = qint32(rowid);
        row.textRow = sqlite3_column_int(statement, 6) != 0;
        if (row.textRow && sqlite3_column_type(statement, 9) != SQLITE_NULL)
            row.desktop = sqlite3_column_int(statement, 9) != 0 ? 2 : 1;
        m_rows.append(row);
        m_keywordStart.append(quint32(m_keywordText.size()));
        for (const int column : {1, 2, 3, 7, 8})
            appendFolded(m_keywordText, statement, column);
        // Most rows have no pinyin: only those that do keep texts and offsets.
        pinyin.clear();
        for (const int column : {10, 11, 12, 13})
            appendFolded(pinyin, statement, column);
        if (pinyin.size() > 4) {
            m_pinyinRows.append(m_rows.size() - 1);
            m_pinyinStart.append(quint32(m_pinyinText.size()));
            m_pinyinText.append(pinyin);
        }
        if (m_keywordText.size() > 0x7fffff00) {
            rc = SQLITE_TOOBIG;
            break;
        }
    }
    m_keywordStart.append(quint32(m_keywordText.size()));
    m_pinyinStart.append(quint32(m_pinyinText.size()));
    // Kept for as long as the catalogue stays: no room to grow.
    m_rows.squeeze();
    m_keywordText.squeeze();
    m_pinyinText.squeeze();
    m_keywordStart.squeeze();
    m_pinyinStart.squeeze();
    m_pinyinRows.squeeze();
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

std::shared_ptr<SearchTable> SearchTable::load(const QString &catalogueFile, QString *error)
{
    std::shared_ptr<SearchTable> table(new SearchTable);
    table->m_catalogueFile = catalogueFile;
    table->m_stamp = SearchIndex::stampOf(catalogueFile);
    if (table->m_stamp.isEmpty()) {
        *error = QStringLiteral("no catalogue file");
        return nullptr;
    }
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(catalogueFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK;
    if (!ok)
        *error = errorOf(db);
    if (ok) {
        sqlite3_progress_handler(db, 10000, cancelRequested, nullptr);
        // One read transaction: rows and ranks of the same state.
        ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK && table->readRows(db, error)
            && table->readRanks(db, error);
        if (!ok && error->isEmpty())
            *error = errorOf(db);
    }
    sqlite3_close(db);
    if (ok && SearchIndex::stampOf(catalogueFile) != table->m_stamp) {
        ok = false;
        *error = QStringLiteral("the catalogue changed while it was read");
    }
    if (!ok)
        return nullptr;
    qCDebug(storeLog) << "search table loaded:" << table->size() << "rows," << table->m_pinyinRows.size()
                      << "with pinyin," << table->memoryBytes() << "bytes";
    return table;
}

bool SearchTable::loadNow(const QString &catalogueFile, QString *error)
{
    QString reason;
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
    if (all.current && all.current->m_stamp == stamp)
        return all.current;
    if (stamp.isEmpty() || all.loading || all.failed.contains(stamp) || all.cancel)
        return nullptr;
    all.loading = true;
    all.pool.start([catalogueFile, stamp] {
        lowerThisThreadsPriority();
        QString error;
        const std::shared_ptr<const SearchTable> table = load(catalogueFile, &error);
        Tables &all = tables();
        QMutexLocker lock(&all.mutex);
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

void SearchTable::setEnabled(bool enabled)
{
    tables().enabled = enabled;
}

bool SearchTable::isEnabled()
{
    return tables().enabled;
}
