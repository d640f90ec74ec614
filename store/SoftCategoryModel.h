/*
 * Declares the category record as a Qt metatype; each number field defaults to -1 until a row
 * fills it.
 */
#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

class QSqlQuery;

// One row of orb_software_category.
struct SoftCategoryModel
{
    qint64 id = -1;
    qint64 pid = -1;
    QString title;
    QString path;
    qint64 modifiedtime = -1;
    qint64 createdtime = -1;

    static SoftCategoryModel fromCategoryRow(const QSqlQuery &query);
};

Q_DECLARE_METATYPE(SoftCategoryModel)
