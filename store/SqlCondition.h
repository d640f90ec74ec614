#pragma once

#include <QString>
#include <QVariantList>

// A piece of statement text with "?" placeholders and the values to bind
// to them, in order.
struct SqlCondition
{
    QString text;
    QVariantList values;
};
