/*
 * Builds a category record by column position, so the select must return id, pid, title, path,
 * modifiedtime and createdtime in that order.
 */
#include "store/SoftCategoryModel.h"

#include <QSqlQuery>
#include <QVariant>

SoftCategoryModel SoftCategoryModel::fromCategoryRow(const QSqlQuery &query)
{
    SoftCategoryModel category;
    category.id = query.value(0).toLongLong();
    category.pid = query.value(1).toLongLong();
    category.title = query.value(2).toString();
    category.path = query.value(3).toString();
    category.modifiedtime = query.value(4).toLongLong();
    category.createdtime = query.value(5).toLongLong();
    return category;
}
