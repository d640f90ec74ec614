/*
 * Reads and writes orb_installed_software through the installed-software connection. The status
 * predicates sort status codes into groups. Most lists select every row and then filter in memory
 * by status, record and ignored. Every write binds a record's sixteen fields through bindRow in
 * the table's column order. When the caller asks for it, the fglrx rule, which depends on the
 * global bFglrxMachine, replaces the stored status. writeAll batches many updates and inserts into
 * chunks, opening a new frame for each chunk.
 */
#include "store/SoftwareDao.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/JsonForms.h"
#include "store/SoftwareStatus.h"
#include "store/StoreFrame.h"
#include "store/StoreLog.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Each select starts from all columns, which SoftwareModel::fromInstalledRow reads back into a
// record.
const QString selectAll = QStringLiteral("select * from orb_installed_software");
const QString fglrx = QStringLiteral("fglrx");

// Text fields are bound as text: an empty field is '' rather than NULL,
// which the table's NOT NULL text columns (title, cv) would refuse.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}

} // namespace

SoftwareDao::SoftwareDao(QObject *parent)
    : QObject(parent)
{
}

// Sixteen set columns in bindRow's order; the packageName of the where clause is bound after them
// as the seventeenth value.
const QString SoftwareDao::updateSql = QStringLiteral(
    "update orb_installed_software set packageName = ?, softwareId = ?, title = ?, cv = ?, installedTime = ?, "
    "ignored = ?, nv = ?, size = ?, status = ?, lastUsedTime = ?, cmd = ?, method = ?, categoryId = ?, sys = ?, "
    "short_desc = ?, record = ? where packageName = ?");
// The values have no column list, so bindRow's order must match the table's column order exactly.
const QString SoftwareDao::insertSql =
    QStringLiteral("insert into orb_installed_software values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// -1, a row without a status (the record's default), counts as installing.
bool SoftwareDao::isInstalling(qint16 s)
{
    return s == -1 || s == SoftwareStatus::Installing || s == SoftwareStatus::Upgrading;
}

bool SoftwareDao::isInstalled(qint16 s)
{
    return s == SoftwareStatus::Installed || s == SoftwareStatus::Upgraded;
}

bool SoftwareDao::isUpdated(qint16 s)
{
    return s == SoftwareStatus::Upgradable;
}

bool SoftwareDao::isUninstalling(qint16 s)
{
    return s == SoftwareStatus::Removing;
}

bool SoftwareDao::isUpgradable(qint16 s)
{
    return s == SoftwareStatus::Upgradable || s == SoftwareStatus::Upgrading;
}

bool SoftwareDao::isRemovable(qint16 s)
{
    return s == SoftwareStatus::Installed || s == SoftwareStatus::Removing || s == SoftwareStatus::Upgradable
        || s == SoftwareStatus::Upgraded;
}

// Differs from isInstalled only by also counting Upgradable.
bool SoftwareDao::isListedInstalled(qint16 s)
{
    return s == SoftwareStatus::Installed || s == SoftwareStatus::Upgradable || s == SoftwareStatus::Upgraded;
}

qint16 SoftwareDao::storedStatus(const SoftwareModel &row)
{
    // Example: on a machine where bFglrxMachine is false, a row named "fglrx" is stored with
    // status 3 whatever its own status; every other row keeps its status.
    return (!bFglrxMachine && row.packageName == fglrx) ? qint16(3) : row.status;
}

bool SoftwareDao::isHiddenFglrx(const SoftwareModel &row)
{
    return !bFglrxMachine && row.packageName == fglrx;
}

// Returns false only when the connection does not open. A failed prepare or exec is logged, and
// the method still returns true.
bool SoftwareDao::execute(const QString &sql, const QVariantList &values, QSqlDatabase *db)
{
    StoreFrame frame(DbConnection::Installed, db, true);
    if (!frame.isOpen())
        return false;
    QSqlQuery query(frame.db());
    if (!query.prepare(sql)) {
        qCDebug(storeLog) << "orb_installed_software statement failed:" << query.lastError().text();
        return true;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        qCDebug(storeLog) << "orb_installed_software statement failed:" << query.lastError().text();
    return true;
}

// A failed exec is logged and gives an empty list. closeGiven is passed on to StoreFrame; only
// findByPackageName passes false.
QList<SoftwareModel> SoftwareDao::select(const QString &sql, const QVariantList &values, QSqlDatabase *db,
                                         bool closeGiven)
{
    QList<SoftwareModel> rows;
    StoreFrame frame(DbConnection::Installed, db, closeGiven);
    if (!frame.isOpen())
        return rows;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qCDebug(storeLog) << "orb_installed_software query failed:" << query.lastError().text();
        return rows;
    }
    while (query.next())
        rows.append(SoftwareModel::fromInstalledRow(query));
    return rows;
}

bool SoftwareDao::deleteByPackageNames(const QStringList &packageNames, QSqlDatabase *db)
{
    StoreFrame frame(DbConnection::Installed, db, true);
    if (!frame.isOpen())
        return false;
    QSqlQuery query(frame.db());
    // One prepared statement runs once for each name. The exec results are not checked, and the
    // method returns true once the connection is open.
    query.prepare(QStringLiteral("delete from orb_installed_software where packageName = ?"));
    for (const QString &name : packageNames) {
        query.addBindValue(name);
        query.exec();
    }
    return true;
}

bool SoftwareDao::deleteByPackageName(const QString &packageName)
{
    return execute(QStringLiteral("delete from orb_installed_software where packageName = ?"), {packageName});
}

bool SoftwareDao::deleteBySoftwareId(qint64 softwareId)
{
    return execute(QStringLiteral("delete from orb_installed_software where softwareId = ?"), {softwareId});
}

bool SoftwareDao::setIgnoredByPackageName(const QString &packageName, qint16 ignored, const QString &nv)
{
    return execute(QStringLiteral("update orb_installed_software set ignored = ?, nv = ? where packageName = ?"),
                   {ignored, nv, packageName});
}

bool SoftwareDao::setIgnoredBySoftwareId(qint64 softwareId, qint16 ignored, const QString &nv)
{
    return execute(QStringLiteral("update orb_installed_software set ignored = ?, nv = ? where softwareId = ?"),
                   {ignored, nv, softwareId});
}

bool SoftwareDao::setStatusByPackageName(const QString &packageName, qint16 status)
{
    return execute(QStringLiteral("update orb_installed_software set status = ? where packageName = ?"),
                   {status, packageName});
}

bool SoftwareDao::setStatusBySoftwareId(qint64 softwareId, qint16 status)
{
    return execute(QStringLiteral("update orb_installed_software set status = ? where softwareId = ?"),
                   {status, softwareId});
}

QList<SoftwareModel> SoftwareDao::search(const QString &keyword)
{
    // The keyword goes into the pattern as given. Example: "vim" becomes "%vim%" and matches
    // packageName, title or short_desc, with the most recently used rows first. Because of ESCAPE
    // '/', the keyword's own "/%" or "/_" match a literal percent or underscore.
    const QString pattern = QLatin1Char('%') + keyword + QLatin1Char('%');
    return select(selectAll
                      + QStringLiteral(" where (packageName like ? ESCAPE '/' or title like ? ESCAPE '/' "
                                       "or short_desc like ? ESCAPE '/') order by lastUsedTime desc"),
                  {pattern, pattern, pattern});
}

QList<SoftwareModel> SoftwareDao::searchUpgradable(const QString &keyword)
{
    QList<SoftwareModel> rows;
    for (const SoftwareModel &row : search(keyword)) {
        // Ignored rows are kept here, unlike in countUpgradable.
        if (isUpgradable(row.status) && row.record == 1)
            rows.append(row);
    }
    return rows;
}

QList<SoftwareModel> SoftwareDao::searchRemovable(const QString &keyword)
{
    QList<SoftwareModel> rows;
    for (const SoftwareModel &row : search(keyword)) {
        if (isRemovable(row.status) && row.record == 1 && !isHiddenFglrx(row))
            rows.append(row);
    }
    return rows;
}

QList<SoftwareModel> SoftwareDao::listAll(QSqlDatabase *db)
{
    // The newest install comes first; the in-memory filters below all start from this list.
    return select(selectAll + QStringLiteral(" order by installedTime desc"), {}, db);
}

QList<SoftwareModel> SoftwareDao::listIgnored()
{
    QList<SoftwareModel> rows;
    for (const SoftwareModel &row : listAll()) {
        if (row.ignored == 1)
            rows.append(row);
    }
    return rows;
}

int SoftwareDao::countUpgradable()
{
    int count = 0;
    for (const SoftwareModel &row : listAll()) {
        // Also skips ignored rows, so the count can be lower than listUpgradable().size().
        if (isUpgradable(row.status) && row.ignored == 0 && row.record == 1)
            ++count;
    }
    return count;
}

QList<SoftwareModel> SoftwareDao::listUpgradable()
{
    QList<SoftwareModel> rows;
    for (const SoftwareModel &row : listAll()) {
        if (isUpgradable(row.status) && row.record == 1)
            rows.append(row);
    }
    return rows;
}

QList<SoftwareModel> SoftwareDao::listRemovable()
{
    QList<SoftwareModel> rows;
    for (const SoftwareModel &row : listAll()) {
        if (isRemovable(row.status) && row.record == 1 && !isHiddenFglrx(row))
            rows.append(row);
    }
    return rows;
}

QList<SoftwareModel> SoftwareDao::listInstalled(QSqlDatabase *db)
{
    QList<SoftwareModel> rows;
    for (const SoftwareModel &row : listAll(db)) {
        if (isListedInstalled(row.status))
            rows.append(row);
    }
    return rows;
}

QString SoftwareDao::ignoredJson()
{
    return JsonForms::versionPairs(listIgnored(), false);
}

QString SoftwareDao::upgradableJson()
{
    return JsonForms::versionPairs(listUpgradable(), true);
}

QString SoftwareDao::installedJson()
{
    return JsonForms::installedSummary(listInstalled());
}

QList<SoftwareModel> SoftwareDao::findByPackageNames(const QStringList &packageNames)
{
    // Returns before opening the connection or building an "in ()" list with no placeholders.
    if (packageNames.isEmpty())
        return {};
    QStringList marks;
    QVariantList values;
    // One placeholder per name. Example: three names give "in (?,?,?)", with the names bound in
    // the same order.
    for (const QString &name : packageNames) {
        marks << QStringLiteral("?");
        values << name;
    }
    return select(selectAll + QStringLiteral(" where packageName in (") + marks.join(QLatin1Char(','))
                      + QLatin1Char(')'),
                  values);
}

QMap<QString, QList<SoftwareModel>> SoftwareDao::statusMap(const QStringList &packageNames)
{
    QMap<QString, QList<SoftwareModel>> groups;
    if (packageNames.isEmpty())
        return groups;
    QList<SoftwareModel> installing, installed, updated, uninstalling;
    for (const SoftwareModel &row : findByPackageNames(packageNames)) {
        // The else-if chain puts each row in at most one group, and the order decides overlaps:
        // Upgrading counts as installing. A row whose status fits no predicate is left out of
        // every group.
        if (isInstalling(row.status))
            installing.append(row);
        else if (isInstalled(row.status))
            installed.append(row);
        else if (isUpdated(row.status))
            updated.append(row);
        else if (isUninstalling(row.status))
            uninstalling.append(row);
    }
    // All four keys are inserted even when their lists are empty.
    groups.insert(QStringLiteral("installingSoftwares"), installing);
    groups.insert(QStringLiteral("installedSoftwares"), installed);
    groups.insert(QStringLiteral("updatedSoftwares"), updated);
    groups.insert(QStringLiteral("uninstallingSoftwares"), uninstalling);
    return groups;
}

SoftwareModel SoftwareDao::findByPackageName(const QString &packageName, QSqlDatabase *db)
{
    const QList<SoftwareModel> rows =
        select(selectAll + QStringLiteral(" where packageName = ?"), {packageName}, db, false);
    return rows.isEmpty() ? SoftwareModel() : rows.last();
}

SoftwareModel SoftwareDao::findBySoftwareId(qint64 softwareId)
{
    const QList<SoftwareModel> rows = select(selectAll + QStringLiteral(" where softwareId = ?"), {softwareId});
    return rows.isEmpty() ? SoftwareModel() : rows.last();
}

void SoftwareDao::bindRow(QSqlQuery &query, const SoftwareModel &row, bool applyFglrxRule)
{
    // The order must match insertSql's columns and updateSql's set list.
    query.addBindValue(text(row.packageName));
    query.addBindValue(row.softwareId);
    query.addBindValue(text(row.title));
    query.addBindValue(text(row.cv));
    query.addBindValue(row.installedTime);
    query.addBindValue(row.ignored);
    query.addBindValue(text(row.nv));
    query.addBindValue(row.size);
    // Only when applyFglrxRule is set does storedStatus replace the record's own status.
    query.addBindValue(applyFglrxRule ? storedStatus(row) : row.status);
    query.addBindValue(row.lastUsedTime);
    query.addBindValue(text(row.cmd));
    query.addBindValue(row.method);
    query.addBindValue(row.categoryId);
    query.addBindValue(static_cast<qint64>(row.sys));
    query.addBindValue(text(row.short_desc));
    query.addBindValue(row.record);
}

// Returns false only when the connection does not open; whether the statement ran is reported
// through *executed, which must not be null.
bool SoftwareDao::write(const QString &sql, const SoftwareModel &row, const QVariantList &extra,
                        QSqlDatabase *db, bool applyFglrxRule, bool *executed)
{
    StoreFrame frame(DbConnection::Installed, db, true);
    if (!frame.isOpen())
        return false;
    QSqlQuery query(frame.db());
    query.prepare(sql);
    bindRow(query, row, applyFglrxRule);
    for (const QVariant &value : extra)
        query.addBindValue(value);
    *executed = query.exec();
    if (!*executed)
        qCDebug(storeLog) << "orb_installed_software write failed:" << query.lastError().text();
    return true;
}

bool SoftwareDao::writeAll(const QList<SoftwareModel> &updates, const QList<SoftwareModel> &inserts)
{
    // A commit per row costs a disk flush each: a first reconciliation of
    // a thousand packages took twenty seconds. Chunks keep each hold of
    // dbMutex short for the GUI thread's stores.
    const int chunk = 64;
    bool allWritten = true;
    // The pointers refer to the caller's lists. Those lists are const for the whole call, so the
    // pointers stay valid. Updates come before inserts.
    QList<QPair<const SoftwareModel *, bool>> rows; // row, is an update
    for (const SoftwareModel &row : updates)
        rows.append({&row, true});
    for (const SoftwareModel &row : inserts)
        rows.append({&row, false});
    // Example: 150 rows run as chunks of 64, 64 and 22, each in a frame of its own. If a chunk's
    // connection does not open, the method returns false and the earlier chunks stay written.
    for (int first = 0; first < rows.size(); first += chunk) {
        StoreFrame frame(DbConnection::Installed);
        if (!frame.isOpen())
            return false;
        QSqlQuery update(frame.db());
        update.prepare(updateSql);
        QSqlQuery insert(frame.db());
        insert.prepare(insertSql);
        for (int i = first; i < qMin(first + chunk, rows.size()); ++i) {
            const SoftwareModel &row = *rows.at(i).first;
            // Both statements are prepared once per chunk and bound again for each row.
            QSqlQuery &query = rows.at(i).second ? update : insert;
            bindRow(query, row, true);
            if (rows.at(i).second)
                query.addBindValue(text(row.packageName));
            // A failing row only clears allWritten; the rest of the chunk still runs.
            if (!query.exec()) {
                qCDebug(storeLog) << "orb_installed_software write failed:" << query.lastError().text();
                allWritten = false;
            }
        }
    }
    return allWritten;
}

// Does not apply the fglrx rule, while the overload that takes db does. Both overloads return true
// once the connection opens, even if the update failed.
bool SoftwareDao::update(const SoftwareModel &row)
{
    bool executed = false;
    return write(updateSql,
                 row, {row.packageName}, nullptr, false, &executed);
}

bool SoftwareDao::update(const SoftwareModel &row, QSqlDatabase &db)
{
    bool executed = false;
    return write(updateSql,
                 row, {row.packageName}, &db, true, &executed);
}

// Unlike update, returns whether the statement actually ran.
bool SoftwareDao::insert(const SoftwareModel &row, QSqlDatabase *db)
{
    bool executed = false;
    write(insertSql,
          row, {}, db, true, &executed);
    return executed;
}
