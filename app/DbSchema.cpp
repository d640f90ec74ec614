/*
 * Holds the CREATE TABLE text for each database connection and creates those tables at start-up.
 * statementsFor maps a connection name to its statements. createTables walks six names in a fixed
 * order: it opens each connection, runs its statements and closes it, which commits what ran.
 * Tables are only created here and are never changed afterwards.
 */
#include "app/DbSchema.h"

#include "store/DbConnection.h"

#include <QSqlQuery>

namespace DbSchema {

const QString installedSoftware = QStringLiteral(
    "create table orb_installed_software ("
    "packageName varchar(100) primary key not null, "
    "softwareid bigint not null, "
    "title varchar(100) not null, "
    "cv varchar(50) not null, "
    "installedtime date not null, "
    "ignored smallint, "
    "nv varchar(50), "
    "\"size\" integer not null, "
    "status smallint not null, "
    "lastusedtime date, "
    "cmd varchar(100), "
    "method smallint not null, "
    "categoryid bigint not null, "
    "sys smallint not null, "
    "short_desc varchar(255) DEFAULT NULL, "
    "record smallint not null"
    ")");

const QString setup = QStringLiteral("create table orb_setup (autocheck smallint)");

const QString catalogue = QStringLiteral(
    "CREATE TABLE isoftware ("
    "software varchar(100) primary key NOT NULL, "
    "id bigint(20) NOT NULL, "
    "title varchar(200) NOT NULL,"
    "size int(11) NOT NULL ,"
    "cversion varchar(50) DEFAULT NULL,"
    "checkedTime bigint(20) DEFAULT NULL,"
    "short_desc varchar(255) DEFAULT NULL,"
    "score decimal(12,1) DEFAULT '0.0',"
    "ratercount bigint(20) DEFAULT NULL,"
    "status smallint(6) NOT NULL ,"
    "categoryId bigint(20) DEFAULT NULL,"
    "recommend smallint(6) DEFAULT NULL,"
    "presenter varchar(100) NOT NULL,"
    "auditor varchar(100) NOT NULL,"
    "verified smallint(6) NOT NULL ,"
    "origin varchar(100) DEFAULT NULL,"
    "downloadedCount bigint(20) DEFAULT NULL,"
    "totalDownloadedCount bigint(20) DEFAULT NULL,"
    "cmd varchar(100) DEFAULT NULL,"
    "method smallint(6) NOT NULL,"
    "prevDownloadedCount bigint(20) DEFAULT NULL,"
    "totalUninstalledCount bigint(20) DEFAULT NULL,"
    "isSys smallint(6) NOT NULL DEFAULT '0',"
    "isLocalSource smallint(6) NOT NULL DEFAULT '0',"
    "presentercomment varchar(5000) DEFAULT NULL,"
    "archiveurl varchar(256) DEFAULT NULL,"
    "component varchar(128) DEFAULT NULL,"
    "company varchar(128) DEFAULT NULL,"
    "author varchar(128) DEFAULT NULL,"
    "homepage varchar(256) DEFAULT NULL,"
    "long_desc longtext"
    ")");

// Built from catalogue by replacing its last closing parenthesis with three English columns and a
// new closing one. So "... long_desc longtext)" ends as "... long_desc longtext,englishTitle text
// DEFAULT NULL,englishSummary text DEFAULT NULL,englishDescription text DEFAULT NULL)". The
// parentheses inside column types such as decimal(12,1) come earlier, so lastIndexOf finds the
// table's own. Constants at namespace scope in one file are initialised in the order they are
// defined, so catalogue must stay above this one.
const QString catalogueWithEnglish = QString(catalogue).replace(
    catalogue.lastIndexOf(QLatin1Char(')')), 1,
    QStringLiteral(",englishTitle text DEFAULT NULL,englishSummary text DEFAULT NULL,englishDescription text DEFAULT NULL)"));

const QString category = QStringLiteral(
    "CREATE TABLE orb_software_category ( id bigint(20) NOT NULL, pid bigint(20) DEFAULT NULL, "
    "title varchar(100) DEFAULT NULL, path varchar(100) DEFAULT NULL, modifiedtime bigint(20) DEFAULT NULL, "
    "createdtime bigint(20) DEFAULT NULL, PRIMARY KEY (id))");

const QString searchLog = QStringLiteral(
    "CREATE TABLE orb_searchlog(keyword varchar(100) PRIMARY KEY , modifiedTimestamp bigint(20) NOT NULL)");

const QString commentStatus = QStringLiteral(
    "CREATE TABLE orb_commentstatus(packageName varchar(200) PRIMARY KEY, scoreDate varchar(10) , commentDate varchar(10) )");

const QString offlineComment = QStringLiteral(
    "CREATE TABLE offlineappcomment(commentid\tINTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "appuuid\tbigint(20) NOT NULL, userid\tbigint(20) NOT NULL, username\tvarchar(50), "
    "commentip\tvarchar(20), commentcontent\tvarchar(520), commentstatus\tsmallint(6) NOT NULL, "
    "starcount\tdouble(11) NOT NULL, commenttime\tvarchar(20) NOT NULL )");

// Returns the statements to run on that connection, in order. A name not listed gets an empty
// list, so createTables runs nothing on it.
QStringList statementsFor(const QString &connectionName)
{
    // The installed connection is the only one with two tables: the installed software table and
    // the setup table.
    if (connectionName == DbConnection::Installed)
        return {installedSoftware, setup};
    if (connectionName == DbConnection::Catalogue)
        return {catalogue};
    if (connectionName == DbConnection::Category)
        return {category};
    if (connectionName == DbConnection::SearchLog)
        return {searchLog};
    if (connectionName == DbConnection::CommentStatus)
        return {commentStatus};
    if (connectionName == DbConnection::OfflineComment)
        return {offlineComment};
    return {};
}

void createTables()
{
    // Each name is looked up as a connection already added under that name, and the tables are
    // created in this order.
    const QStringList order = {DbConnection::Installed, DbConnection::Catalogue, DbConnection::Category,
                               DbConnection::SearchLog, DbConnection::CommentStatus,
                               DbConnection::OfflineComment};
    for (const QString &name : order) {
        // openConnection starts a transaction when the driver supports one. All statements of this
        // connection run inside it, and closeConnection commits them together, rolling back when
        // the commit fails.
        QSqlDatabase db = openConnection(name);
        for (const QString &statement : statementsFor(name)) {
            QSqlQuery query(db);
            query.exec(statement); // fails harmlessly when the table exists
        }
        closeConnection(db);
    }
}

}
