#pragma once

#include "store/SoftwareModel.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlQuery;

// The program's own record of the packages it manages
// (orb_installed_software on db_connection).
//
// Operations that take a connection use it instead of db_connection and,
// except findByPackageName, commit and close it when they are done; a
// connection closed by an earlier operation is opened again.
//
// While bFglrxMachine is false the package "fglrx" is not manageable: it is
// stored as installed (3) whatever status it is given and never listed as
// removable.
class SoftwareDao : public QObject
{
public:
    explicit SoftwareDao(QObject *parent = nullptr);

    // Status groups the filters test.
    static bool isInstalling(qint16 status);
    static bool isInstalled(qint16 status);
    static bool isUpdated(qint16 status);
    static bool isUninstalling(qint16 status);
    static bool isUpgradable(qint16 status);
    static bool isRemovable(qint16 status);
    static bool isListedInstalled(qint16 status);

    bool deleteByPackageNames(const QStringList &packageNames, QSqlDatabase *db = nullptr);
    bool deleteByPackageName(const QString &packageName);
    bool deleteBySoftwareId(qint64 softwareId);
    bool setIgnoredByPackageName(const QString &packageName, qint16 ignored, const QString &nv);
    bool setIgnoredBySoftwareId(qint64 softwareId, qint16 ignored, const QString &nv);
    bool setStatusByPackageName(const QString &packageName, qint16 status);
    bool setStatusBySoftwareId(qint64 softwareId, qint16 status);

    // The keyword is escaped for LIKE with "/"; an empty one matches all rows.
    QList<SoftwareModel> search(const QString &keyword);
    QList<SoftwareModel> searchUpgradable(const QString &keyword);
    QList<SoftwareModel> searchRemovable(const QString &keyword);

    // Newest installation first.
    QList<SoftwareModel> listAll(QSqlDatabase *db = nullptr);
    QList<SoftwareModel> listIgnored();
    int countUpgradable();
    QList<SoftwareModel> listUpgradable();
    QList<SoftwareModel> listRemovable();
    QList<SoftwareModel> listInstalled(QSqlDatabase *db = nullptr);

    QString ignoredJson();
    QString upgradableJson();
    QString installedJson();

    QList<SoftwareModel> findByPackageNames(const QStringList &packageNames);
    // "installingSoftwares", "installedSoftwares", "updatedSoftwares",
    // "uninstallingSoftwares"; empty map for an empty name list.
    QMap<QString, QList<SoftwareModel>> statusMap(const QStringList &packageNames);

    // A record with an empty packageName when no row matches; the given
    // connection is left open.
    SoftwareModel findByPackageName(const QString &packageName, QSqlDatabase *db = nullptr);
    SoftwareModel findBySoftwareId(qint64 softwareId);

    // The form without a connection stores the status as given; the form
    // with one applies the fglrx rule.
    bool update(const SoftwareModel &row);
    bool update(const SoftwareModel &row, QSqlDatabase &db);
    bool insert(const SoftwareModel &row, QSqlDatabase *db = nullptr);
    // Updates and inserts many rows as the connection-taking forms do (the
    // fglrx rule applies), a few dozen rows to a transaction.
    bool writeAll(const QList<SoftwareModel> &updates, const QList<SoftwareModel> &inserts);


private:
    static const QString updateSql;
    static const QString insertSql;

    static void bindRow(QSqlQuery &query, const SoftwareModel &row, bool applyFglrxRule);
    bool execute(const QString &sql, const QVariantList &values, QSqlDatabase *db = nullptr);
    QList<SoftwareModel> select(const QString &sql, const QVariantList &values, QSqlDatabase *db = nullptr,
                                bool closeGiven = true);
    bool write(const QString &sql, const SoftwareModel &row, const QVariantList &extra, QSqlDatabase *db,
               bool applyFglrxRule, bool *executed);
    static qint16 storedStatus(const SoftwareModel &row);
    static bool isHiddenFglrx(const SoftwareModel &row);
};
