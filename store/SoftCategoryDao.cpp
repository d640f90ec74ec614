/*
 * Runs read-only queries on the category connection. query() opens a StoreFrame, binds the values
 * by position and turns each result row into a SoftCategoryModel; listCategories and findCategory
 * only supply the SQL.
 */
#include "store/SoftCategoryDao.h"

#include "store/DbConnection.h"
#include "store/StoreFrame.h"

#include <QSqlQuery>

SoftCategoryDao::SoftCategoryDao(QObject *parent)
    : QObject(parent)
{
}

// A connection that does not open and a statement that fails both give an empty list, the same as
// a query that matches nothing.
QList<SoftCategoryModel> SoftCategoryDao::query(const QString &sql, const QVariantList &values)
{
    QList<SoftCategoryModel> categories;
    StoreFrame frame(DbConnection::Category);
    if (!frame.isOpen())
        return categories;
    QSqlQuery query(frame.db());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return categories;
    while (query.next())
        categories.append(SoftCategoryModel::fromCategoryRow(query));
    return categories;
}

QList<SoftCategoryModel> SoftCategoryDao::listCategories()
{
    return query(QStringLiteral("select * from orb_software_category order by id desc"), {});
}

SoftCategoryModel SoftCategoryDao::findCategory(qint64 id)
{
    const QList<SoftCategoryModel> found =
        query(QStringLiteral("select * from orb_software_category where id = ?"), {id});
    // With no match the record keeps its defaults, so the caller sees id -1.
    return found.isEmpty() ? SoftCategoryModel() : found.first();
}
