/*
 * Keeps a contentless trigram FTS5 index of the catalogue's searchable text in a separate SQLite
 * file, and attaches it to catalogue connections while it is fresh. stampOf identifies a catalogue
 * state by device, inode, size and both file times. build writes that stamp into search_source,
 * and stateOf and Attachment compare it to tell Fresh, Stale and Damaged apart. Builds run one at
 * a time on a single-thread pool at lowered priority, into a temporary file that is renamed into
 * place. The program-wide Builds record holds the running builds, the stamps that failed and the
 * messages already logged, all under one mutex.
 */
#include "store/SearchIndex.h"

#include "base/Globals.h"
#include "store/SearchTable.h"
#include "store/SqliteStatement.h"
#include "store/StoreLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

const char *const SearchIndex::schemaName = "swc_search";
const char *const SearchIndex::textTable = "isoftware_search";

namespace {

// The builds in flight and what the searches already said, program-wide.
struct Builds
{
    QMutex mutex;
    QSet<QString> running;                 // index files being built
    QHash<QString, QString> failedStamp;   // index file -> catalogue stamp its build failed on
    QSet<QString> logged;                  // messages already written once
    // Set when the record is destroyed; cancelRequested reads it, so a running SQLite statement is
    // interrupted and its build ends as failed.
    std::atomic<bool> cancel{false};
    std::atomic<bool> enabled{true};
    QThreadPool pool;

    // One worker thread: builds never run side by side, and a queued build waits for the one
    // before it.
    Builds() { pool.setMaxThreadCount(1); }
    ~Builds()
    {
        // Cancel before waiting, so the running build stops at its next progress check instead of
        // running to its end.
        cancel = true;
        pool.waitForDone();
    }
};

Builds &builds()
{
    static Builds instance;
    return instance;
}

// Per thread, so a search on one thread never reports the path another thread took.
thread_local SearchIndex::Path lastPath = SearchIndex::Path::None;

const char *stateName(SearchIndex::State state)
{
    switch (state) {
    case SearchIndex::State::Fresh: return "fresh";
    case SearchIndex::State::Missing: return "missing";
    case SearchIndex::State::Stale: return "older than its catalogue";
    case SearchIndex::State::Damaged: return "damaged";
    }
    return "";
}

// One statement without results on a raw handle.
bool execute(sqlite3 *db, const QString &sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// One statement with text parameters on a raw handle, stepped to its end;
// the columns of its first row go to firstRow.
bool run(sqlite3 *db, const QString &sql, const QStringList &values, QString *error,
         QStringList *firstRow = nullptr)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    // A failed prepare or bind leaves rc not OK, so the step loop is skipped and the error is read
    // from the handle.
    int rc = sqlite3_prepare_v2(db, text.constData(), text.size(), &statement, nullptr);
    for (int i = 0; rc == SQLITE_OK && i < values.size(); ++i) {
        const QByteArray value = values.at(i).toUtf8();
        // Parameters are numbered from 1; SQLITE_TRANSIENT makes SQLite copy the bytes, because
        // value is freed at the end of each iteration.
        rc = sqlite3_bind_text(statement, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
    }
    bool first = true;
    // Stepping goes on after the first row until SQLITE_DONE, so a writing statement is carried
    // out in full; any other code ends the loop as a failure.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW && first && firstRow) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                *firstRow << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)));
            first = false;
        }
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return ok;
}

// An ATTACH file name that SQLite reads as a read-only URI whatever the
// path holds ("?", "#", "%").
QString readOnlyUri(const QString &path)
{
    // Percent-encoding everything but the slashes keeps a '?' or '#' in a folder name from
    // starting the URI's query; for example, /a?b/c.db becomes file:/a%3Fb/c.db?mode=ro.
    return QStringLiteral("file:")
        + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/"))
        + QStringLiteral("?mode=ro");
}

int cancelRequested(void *)
{
    // Installed as the build's progress handler: a nonzero return makes SQLite abandon the running
    // statement, and the build fails.
    return builds().cancel ? 1 : 0;
}

// The builds run beside the window on a machine with few cores; they yield
// to it.
void lowerThisThreadsPriority()
{
    // With the thread id as its target, only this worker thread gets niceness 10, not the whole
    // process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

bool prepares(sqlite3 *db, const char *sql)
{
    // Only prepares the statement: a missing table or column makes preparing fail, which is how
    // columns are probed.
    sqlite3_stmt *probe = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &probe, nullptr);
    sqlite3_finalize(probe);
    return rc == SQLITE_OK;
}

// The rows to index: rowid, name, title, synopsis, names, keywords, pinyin
// and its initials, as far as the catalogue has them.
QString indexedRows(sqlite3 *db)
{
    // Without the text table's columns, each catalogue row is indexed with its own three texts and
    // nulls for the rest. Both forms give eight columns, in the order of fillIndex's insert.
    if (!prepares(db, "select software, names, keywords, desktopApp from catalogue.isoftware_text limit 0"))
        return QStringLiteral("select rowid, software, title, short_desc, null, null, null, null from catalogue.isoftware");
    // All four pinyin columns must exist for the probe to pass, but only pinyin and initials are
    // indexed.
    const QString pinyin =
        prepares(db, "select titlePinyin, titleInitials, pinyin, initials from catalogue.isoftware_text limit 0")
        ? QStringLiteral("t.pinyin, t.initials")
        : QStringLiteral("null, null");
    // The left join keeps catalogue rows that have no text row, and the index takes the
    // catalogue's rowids, so a hit names the catalogue row directly.
    return QStringLiteral("select i.rowid, i.software, i.title, i.short_desc, t.names, t.keywords, %1 "
                          "from catalogue.isoftware i left join catalogue.isoftware_text t on t.software = i.software")
        .arg(pinyin);
}

bool fillIndex(sqlite3 *db, const QString &catalogueFile, const QString &stamp, QString *error)
{
    const QString table = QString::fromLatin1(SearchIndex::textTable);
    const QString rows = indexedRows(db);
    // Everything runs in one transaction, and a failed step stops the chain; build then discards
    // the file. With content='' the index keeps only the trigram postings, not the texts.
    // 'optimize' merges its segments once it is filled. search_source gets a single row: path,
    // stamp and formatVersion.
    return execute(db, QStringLiteral("begin"), error)
        && execute(db,
                   QStringLiteral("create virtual table %1 using fts5(name, title, synopsis, names, keywords, "
                                  "pinyin, initials, content='', tokenize='trigram', detail=full)")
                       .arg(table),
                   error)
        && execute(db, QStringLiteral("insert into %1(rowid, name, title, synopsis, names, keywords, pinyin, initials) ")
                               .arg(table)
                           + rows,
                   error)
        && execute(db, QStringLiteral("insert into %1(%1) values('optimize')").arg(table), error)
        && execute(db,
                   QStringLiteral("create table search_source (catalogue text not null, stamp text not null, "
                                  "format integer not null)"),
                   error)
        && run(db, QStringLiteral("insert into search_source values (?, ?, %1)").arg(SearchIndex::formatVersion),
               {catalogueFile, stamp}, error)
        && execute(db, QStringLiteral("commit"), error);
}

} // namespace

QString SearchIndex::indexFileFor(const QString &catalogueFile)
{
    // canonicalPath resolves links, so a catalogue reached through another spelling of the data
    // folder still counts as the program's own. For example, <data>/softwarecenter2.db gives
    // softwarecenter2-search.db beside it. Every other catalogue shares data/medium-search.db, and
    // the stamp inside that file tells which catalogue it was built from.
    const QFileInfo catalogue(catalogueFile);
    const QDir ownFolder(dataDir()); // the user's own files (docs/data-folder.md)
    if (catalogue.canonicalPath() == ownFolder.canonicalPath())
        return catalogue.absolutePath() + QLatin1Char('/') + catalogue.completeBaseName() + QStringLiteral("-search.db");
    return ownFolder.absolutePath() + QStringLiteral("/data/medium-search.db");
}

QString SearchIndex::stampOf(const QString &catalogueFile)
{
    struct stat info {};
    // A missing or unreadable file gives an empty stamp, which build and readyFor take as meaning
    // there is no catalogue.
    if (::stat(QFile::encodeName(catalogueFile).constData(), &info) != 0)
        return QString();
    // The change time moves with every write, rename or unpack, also when
    // the modification time is restored from an archive.
    return QStringLiteral("%1:%2:%3:%4.%5:%6.%7")
        .arg(quint64(info.st_dev))
        .arg(quint64(info.st_ino))
        .arg(qint64(info.st_size))
        .arg(qint64(info.st_mtim.tv_sec))
        .arg(qint64(info.st_mtim.tv_nsec))
        .arg(qint64(info.st_ctim.tv_sec))
        .arg(qint64(info.st_ctim.tv_nsec));
}

SearchIndex::State SearchIndex::stateOf(const QString &catalogueFile, QString *detail)
{
    const QString indexFile = indexFileFor(catalogueFile);
    // Missing is decided by the file alone; only an index that exists is opened, and read-only, so
    // a look never changes it.
    if (!QFileInfo(indexFile).isFile())
        return State::Missing;
    sqlite3 *db = nullptr;
    QStringList row;
    QString error;
    const bool read = sqlite3_open_v2(QFile::encodeName(indexFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
            == SQLITE_OK
        && run(db, QStringLiteral("select catalogue, stamp, format from search_source"), {}, &error, &row);
    // If opening failed, run was never called and error is still empty, so the handle's message is
    // taken; the handle is closed either way.
    if (!read && error.isEmpty())
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    if (!read || row.size() != 3) {
        if (detail)
            *detail = error;
        return State::Damaged;
    }
    // The stamp names the file (device and inode); its path is kept for
    // people reading the index, and may be spelt differently.
    if (row.at(2).toInt() != formatVersion || row.at(1) != stampOf(catalogueFile))
        return State::Stale;
    return State::Fresh;
}

bool SearchIndex::build(const QString &catalogueFile, const QString &indexFile, QString *error)
{
    QString reason;
    // Taken before reading, so a catalogue written during the build shows up as a different stamp
    // afterwards.
    const QString stamp = stampOf(catalogueFile);
    if (stamp.isEmpty()) {
        if (error)
            *error = QStringLiteral("no catalogue file");
        return false;
    }
    static std::atomic<int> serial{0};
    // The process id and a per-process counter keep two builds of one index, in this process or
    // another, out of each other's files. Example: x-search.db.building-4711-3.
    const QString building = QStringLiteral("%1.building-%2-%3")
                                 .arg(indexFile)
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial);
    QFile::remove(building);
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(building).constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr)
        == SQLITE_OK;
    if (!ok)
        reason = QString::fromUtf8(sqlite3_errmsg(db));
    if (ok) {
        // Every 10000 virtual-machine steps, SQLite asks cancelRequested whether to stop.
        sqlite3_progress_handler(db, 10000, cancelRequested, nullptr);
        // A file that is rebuilt whenever it is in doubt needs no journal.
        ok = execute(db, QStringLiteral("pragma journal_mode = off; pragma synchronous = off"), &reason)
            && run(db, QStringLiteral("attach ? as catalogue"), {readOnlyUri(catalogueFile)}, &reason)
            && fillIndex(db, catalogueFile, stamp, &reason)
            && execute(db, QStringLiteral("detach catalogue"), &reason);
    }
    // Closed before the rename, so the file is complete on disk when it takes the index's name.
    sqlite3_close(db);
    // A catalogue written during the build could leave an index of a mixed state under the old
    // stamp, so that index is discarded.
    if (ok && stampOf(catalogueFile) != stamp) {
        ok = false;
        reason = QStringLiteral("the catalogue changed while it was indexed");
    }
    // rename replaces the old index in one step, so a connection attaching it finds either the old
    // file or the new one.
    if (ok && ::rename(QFile::encodeName(building).constData(), QFile::encodeName(indexFile).constData()) != 0) {
        ok = false;
        reason = QString::fromLocal8Bit(strerror(errno));
    }
    if (!ok) {
        QFile::remove(building);
        if (error)
            *error = reason;
    }
    return ok;
}

void SearchIndex::refreshInBackground(const QString &catalogueFile)
{
    if (isEnabled())
        SearchTable::readyFor(catalogueFile);
    if (catalogueFile.isEmpty() || stateOf(catalogueFile) == State::Fresh)
        return;
    Builds &all = builds();
    const QString indexFile = indexFileFor(catalogueFile);
    const QString stamp = stampOf(catalogueFile);
    {
        QMutexLocker lock(&all.mutex);
        // Nothing to start when this file is already queued or building, when this very stamp
        // already failed, or at shutdown. A failed state is retried only once the catalogue's
        // stamp changes.
        if (all.running.contains(indexFile) || all.failedStamp.value(indexFile) == stamp || all.cancel)
            return;
        // Marked as running before the task is queued, so a second call in between sees it.
        all.running.insert(indexFile);
    }
    all.pool.start([catalogueFile, indexFile, stamp] {
        lowerThisThreadsPriority();
        QString error;
        const bool built = build(catalogueFile, indexFile, &error);
        Builds &all = builds();
        QMutexLocker lock(&all.mutex);
        // Cleared whether the build worked or not, so a later call can start another.
        all.running.remove(indexFile);
        if (built) {
            all.failedStamp.remove(indexFile);
        } else {
            all.failedStamp.insert(indexFile, stamp);
            qCDebug(storeLog) << "search index not built:" << indexFile << error;
        }
    });
}

void SearchIndex::waitForBuilds()
{
    builds().pool.waitForDone();
    // The table loads run in SearchTable's own pool, so they are waited for separately.
    SearchTable::waitForLoads();
}

void SearchIndex::setEnabled(bool enabled)
{
    builds().enabled = enabled;
}

bool SearchIndex::isEnabled()
{
    return builds().enabled;
}

SearchIndex::Path SearchIndex::lastSearchPath()
{
    return lastPath;
}

void SearchIndex::noteSearchPath(Path path)
{
    lastPath = path;
}

void SearchIndex::noteUnusable(const QString &catalogueFile, State state, const QString &detail)
{
    Builds &all = builds();
    // Example: "search index /d/x-search.db is older than its catalogue: searching by scan"; a
    // detail is added in parentheses only when one is given.
    const QString message = QStringLiteral("search index %1 is %2%3: searching by scan")
                                .arg(indexFileFor(catalogueFile), QString::fromLatin1(stateName(state)),
                                     detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
    bool first = false;
    {
        QMutexLocker lock(&all.mutex);
        // The key pairs the message with the catalogue's present stamp, so the same message is
        // written again only after the catalogue changes.
        first = !all.logged.contains(message + stampOf(catalogueFile));
        all.logged.insert(message + stampOf(catalogueFile));
    }
    if (first)
        qCDebug(storeLog).noquote() << message;
    // Every unusable index also asks for a rebuild, which refreshInBackground skips while one runs
    // or when this state already failed.
    refreshInBackground(catalogueFile);
}

// ---- Attachment -------------------------------------------------------------

SearchIndex::Attachment::Attachment(QSqlDatabase &db)
    : m_handle(SqliteStatement::handleOf(db))
{
    // With no raw handle, or with the index turned off, nothing is attached and isAttached stays
    // false.
    if (!m_handle || !isEnabled())
        return;
    // The connection's main file is the catalogue; a database with no file name gets no index.
    const char *file = sqlite3_db_filename(m_handle, "main");
    m_catalogueFile = QString::fromUtf8(file ? file : "");
    if (m_catalogueFile.isEmpty())
        return;
    const QString indexFile = indexFileFor(m_catalogueFile);
    if (!QFileInfo(indexFile).isFile()) {
        noteUnusable(m_catalogueFile, State::Missing, QString());
        return;
    }
    // The store frame holds a transaction, and SQLite attaches only outside
    // one; the frame's commit at its end needs one again.
    QString error;
    // If the commit fails, nothing is attached and the frame's transaction is left as it was.
    if (!execute(m_handle, QStringLiteral("commit"), &error)) {
        qCDebug(storeLog) << "search index not attached:" << error;
        return;
    }
    // A plain path: the program's connections do not read URIs. The file
    // exists (checked above), so attaching creates nothing.
    m_attached = run(m_handle, QStringLiteral("attach ? as %1").arg(QLatin1String(schemaName)),
                     {indexFile}, &error);
    // A new transaction is begun whether or not the attach worked, so the frame always has one to
    // commit.
    execute(m_handle, QStringLiteral("begin"), nullptr);
    if (!m_attached) {
        noteUnusable(m_catalogueFile, State::Damaged, error);
        return;
    }
    QStringList row;
    if (!run(m_handle, QStringLiteral("select catalogue, stamp, format from %1.search_source").arg(QLatin1String(schemaName)),
             {}, &error, &row)
        || row.size() != 3) {
        // Detached before reporting, so no search goes through an index that cannot name its
        // source.
        detach();
        noteUnusable(m_catalogueFile, State::Damaged, error);
        return;
    }
    // The same test as stateOf; a stale index is detached, so the search scans while a rebuild
    // starts.
    if (row.at(2).toInt() != formatVersion || row.at(1) != stampOf(m_catalogueFile)) {
        detach();
        noteUnusable(m_catalogueFile, State::Stale, QString());
    }
}

SearchIndex::Attachment::~Attachment()
{
    // The constructor or reportFailure may already have detached.
    if (m_attached)
        detach();
}

bool SearchIndex::Attachment::isAttached() const
{
    return m_attached;
}

void SearchIndex::Attachment::reportFailure(const QString &error, bool damaged)
{
    // When the index is not damaged, only a log line follows: the file stays and the next
    // Attachment uses it again.
    if (m_attached)
        detach();
    if (damaged)
        noteUnusable(m_catalogueFile, State::Damaged, error);
    else
        qCDebug(storeLog) << "search through the index failed, searching by scan:" << error;
}

void SearchIndex::Attachment::detach()
{
    // Detaching, like attaching, needs no open transaction: the frame's transaction is committed,
    // the schema is dropped, and a new transaction is begun for the frame's own commit.
    execute(m_handle, QStringLiteral("commit"), nullptr);
    QString error;
    if (!execute(m_handle, QStringLiteral("detach %1").arg(QLatin1String(schemaName)), &error))
        qCDebug(storeLog) << "search index not detached:" << error;
    execute(m_handle, QStringLiteral("begin"), nullptr);
    m_attached = false;
}
