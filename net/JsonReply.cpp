#include "net/JsonReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>

namespace {

int skipBlanks(const QByteArray &text, int at)
{
    while (at < text.size() && (text.at(at) == ' ' || text.at(at) == '\t' || text.at(at) == '\n'
                                || text.at(at) == '\r'))
        ++at;
    return at;
}

// The end (one past the closing quote) of the JSON string starting at
// `at`, or -1.
int stringEnd(const QByteArray &text, int at)
{
    if (at >= text.size() || text.at(at) != '"')
        return -1;
    for (int i = at + 1; i < text.size(); ++i) {
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i + 1;
    }
    return -1;
}

} // namespace

bool JsonReply::parse(const QByteArray &body, QJsonValue *value)
{
    // QJsonDocument takes objects and arrays only; a bare value is wrapped
    // so that a reply like "succ" in quotes still reads as data.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return false;
    *value = document.array().first();
    return true;
}

bool JsonReply::firstMemberText(const QByteArray &body, QString *text)
{
    QJsonValue value;
    if (!parse(body, &value))
        return false;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty())
            return false;
        *text = valueText(array.first());
        return true;
    }
    if (!value.isObject() || value.toObject().isEmpty())
        return false;
    // QJsonObject keeps its keys sorted; the order the server wrote them
    // is read from the text, which parsed above, so it is well-formed.
    QString key;
    if (!firstObjectKey(body, &key))
        return false;
    *text = valueText(value.toObject().value(key));
    return true;
}

bool JsonReply::firstObjectKey(const QByteArray &body, QString *key)
{
    const int open = skipBlanks(body, 0);
    if (open >= body.size() || body.at(open) != '{')
        return false;
    const int keyStart = skipBlanks(body, open + 1);
    const int keyEnd = stringEnd(body, keyStart);
    if (keyEnd < 0)
        return false;
    QJsonValue parsedKey;
    if (!parse(body.mid(keyStart, keyEnd - keyStart), &parsedKey) || !parsedKey.isString())
        return false;
    *key = parsedKey.toString();
    return true;
}

QString JsonReply::valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &element : value.toArray())
            parts.append(element.isNull() ? QString() : valueText(element));
        return parts.join(QLatin1Char(','));
    }
    case QJsonValue::Object:
        return QStringLiteral("[object Object]");
    default:
        return QString();
    }
}
