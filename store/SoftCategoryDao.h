#pragma once

#include "store/SoftCategoryModel.h"

#include <QList>
#include <QObject>
#include <QVariantList>

// Read-only queries over the categories (orb_software_category).
class SoftCategoryDao : public QObject
{
public:
    explicit SoftCategoryDao(QObject *parent = nullptr);

    // Highest id first.
    QList<SoftCategoryModel> listCategories();
    // A default record when no category has the id.
    SoftCategoryModel findCategory(qint64 id);

private:
    QList<SoftCategoryModel> query(const QString &sql, const QVariantList &values);
};
