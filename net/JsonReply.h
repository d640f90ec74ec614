#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// Reads the publishing server's replies as JSON data, never as script: a
// hostile reply cannot run anything, and a broken one is simply refused.
class JsonReply final
{
public:
    // Parses a whole reply. False for anything that is not one JSON value
    // (trailing garbage, truncation, script text).
    static bool parse(const QByteArray &body, QJsonValue *value);

    // The text of the reply's first member in the order the server wrote
    // it: the first member's value of an object, the first element of an
    // array. Values read as text the way a script would show them (numbers
    // in shortest form, true/false, null). False when the reply does not
    // parse or has no member.
    static bool firstMemberText(const QByteArray &body, QString *text);

    static QString valueText(const QJsonValue &value);

private:
    static bool firstObjectKey(const QByteArray &body, QString *key);
};
