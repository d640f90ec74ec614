/*
 * Opens real SQLite files in a temporary folder under the DbConnection names and lets tests fill
 * them with SQL. The constructor registers seven connections on six files and creates the tables,
 * and only then marks the fixture valid. Each writing method opens its connection, runs one
 * statement, finishes the query and closes the connection again. The static helpers build expected
 * values without touching the files.
 */
#include "StoreFixture.h"

#include "store/DbConnection.h"
#include "app/DbSchema.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QDebug>

StoreFixture::StoreFixture()
    : m_dir(QDir::tempPath() + QStringLiteral("/swcenter-store-XXXXXX"))
{
    // data/ must exist before the connections for the files under it are registered.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("data")))
        return;
    addConnection(DbConnection::Installed, path(QStringLiteral("softwarecenter.db")));
    addConnection(DbConnection::Catalogue, path(QStringLiteral("softwarecenter2.db")));
    addConnection(DbConnection::Category, path(QStringLiteral("softwarecenter3.db")));
    // The catalogue and all-descriptions connections share one file.
    addConnection(DbConnection::AllDescriptions, path(QStringLiteral("softwarecenter2.db")));
    addConnection(DbConnection::SearchLog, path(QStringLiteral("data/searchlog.db")));
    addConnection(DbConnection::CommentStatus, path(QStringLiteral("data/comment.db")));
    addConnection(DbConnection::OfflineComment, path(QStringLiteral("data/offlineappcomment.db")));
    // Runs after every connection is registered, so the tables are created on all of them.
    DbSchema::createTables();
    m_valid = true;
}

bool StoreFixture::isValid() const
{
    return m_valid;
}

QString StoreFixture::path(const QString &relative) const
{
    return m_dir.filePath(relative);
}

bool StoreFixture::addCatalogueEntry(const QString &software, const QVariantMap &columns)
{
    // Defaults for the columns; id falls in 0 to 99999 and comes from the name's hash.
    QVariantMap row = {
        {QStringLiteral("software"), software},
        {QStringLiteral("id"), qHash(software) % 100000},
        {QStringLiteral("title"), software},
        {QStringLiteral("size"), 1000},
        {QStringLiteral("cversion"), QStringLiteral("1.0")},
        {QStringLiteral("short_desc"), QStringLiteral("plain entry")},
        {QStringLiteral("score"), 0.0},
        {QStringLiteral("ratercount"), 0},
        {QStringLiteral("status"), 1},
        {QStringLiteral("categoryId"), 1},
        {QStringLiteral("recommend"), 0},
        {QStringLiteral("presenter"), QStringLiteral("p")},
        {QStringLiteral("auditor"), QStringLiteral("a")},
        {QStringLiteral("verified"), 1},
        {QStringLiteral("totalDownloadedCount"), 0},
        {QStringLiteral("method"), 1},
        {QStringLiteral("isLocalSource"), 0},
    };
    // Given columns replace defaults of the same name, and new names add columns.
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
        row.insert(it.key(), it.value());
    QStringList marks;
    // One placeholder per column, counted after the merge.
    for (int i = 0; i < row.size(); ++i)
        marks << QStringLiteral("?");
    QSqlDatabase db = openConnection(DbConnection::Catalogue);
    QSqlQuery query(db);
    // keys() and the loop below both walk the map in sorted key order, so each bound value lines
    // up with its column.
    query.prepare(QStringLiteral("insert into isoftware (%1) values (%2)")
                      .arg(row.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant &value : row)
        query.addBindValue(value);
    const bool ok = query.exec();
    if (!ok)
        qWarning() << query.lastError().text();
    // The query is finished before the connection goes back to closeConnection.
    query.finish();
    closeConnection(db);
    return ok;
}

bool StoreFixture::addCategory(qint64 id, const QString &title)
{
    QSqlDatabase db = openConnection(DbConnection::Category);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("insert into orb_software_category values (?, 0, ?, ?, 1, 1)"));
    query.addBindValue(id);
    query.addBindValue(title);
    // The third bound value is "/" plus the title, e.g. "/Games" for "Games".
    query.addBindValue(QStringLiteral("/") + title);
    const bool ok = query.exec();
    query.finish();
    closeConnection(db);
    return ok;
}

bool StoreFixture::exec(const QString &connectionName, const QString &sql)
{
    QSqlDatabase db = openConnection(connectionName);
    QSqlQuery query(db);
    const bool ok = query.exec(sql);
    if (!ok)
        qWarning() << query.lastError().text();
    query.finish();
    closeConnection(db);
    return ok;
}

QStringList StoreFixture::names(const QList<ISoftwareModel> &entries)
{
    QStringList result;
    for (const ISoftwareModel &entry : entries)
        result << entry.software;
    return result;
}

QString StoreFixture::likeEscaped(const QString &keyword)
{
    QString text = keyword;
    // Slashes are doubled before percent signs are escaped, so the slash put before a % is not
    // doubled again: "50%/x" gives "50/%//x".
    text.replace(QStringLiteral("/"), QStringLiteral("//"));
    text.replace(QStringLiteral("%"), QStringLiteral("/%"));
    return text;
}

SoftwareModel StoreFixture::installedRow(const QString &packageName, qint16 status, qint64 installedTime,
                                         qint16 record, qint16 ignored)
{
    SoftwareModel row;
    row.packageName = packageName;
    row.softwareId = 100;
    row.title = packageName;
    row.cv = QStringLiteral("1.0");
    row.installedTime = installedTime;
    row.ignored = ignored;
    row.nv = QStringLiteral("1.1");
    row.size = 10;
    row.status = status;
    // The last-used time is set equal to the installed time.
    row.lastUsedTime = installedTime;
    row.method = 1;
    row.categoryId = 17;
    row.record = record;
    return row;
}
