#pragma once

#include "store/PageModel.h"
#include "store/SqlCondition.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <limits>

// Paging on top of three store operations: a named count query, a named
// list query and the condition they share. Holds no data.
template<typename Dao, typename Model>
class BaseManager : public QObject
{
public:
    explicit BaseManager(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    virtual SqlCondition buildCondition(const QVariantMap &criteria) = 0;
    virtual QList<Model> queryList(const QString &statementName, const QVariantMap &criteria) = 0;
    virtual int queryCount(const QString &statementName, const QVariantMap &criteria) = 0;

    // pageNo counts from 1. With pageNo or pageSize 0 the whole result is
    // returned unpaged. A negative page number or size, or a page whose
    // first index does not fit an int, gives an empty page.
    PageModel queryPage(const QString &statementName, QVariantMap criteria, int pageNo, int pageSize)
    {
        PageModel page;
        if (pageNo == 0 || pageSize == 0) {
            page.data = queryList(statementName, criteria);
            return page;
        }
        const qint64 wideStart = (qint64(pageNo) - 1) * pageSize;
        if (pageNo < 0 || pageSize < 0 || wideStart > std::numeric_limits<int>::max())
            return page;
        const int count = queryCount(statementName + QStringLiteral("_count"), criteria);
        if (count <= 0)
            return page;
        const int start = static_cast<int>(wideStart);
        criteria.insert(QStringLiteral("startIndex"), QString::number(start));
        criteria.insert(QStringLiteral("pageSize"), QString::number(pageSize));
        page.data = queryList(statementName, criteria);
        page.start = start;
        page.totalCount = count;
        page.pageSize = pageSize;
        return page;
    }
};
