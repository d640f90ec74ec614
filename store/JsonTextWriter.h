#pragma once

#include <QByteArray>
#include <QString>

// Appends compact JSON text (RFC 8259, UTF-8) to a buffer, member by
// member. Used for the catalogue list, whose tens of thousands of objects
// cost several times more when built as QJsonObjects first; the text is the
// same as QJsonDocument's compact form would be.
class JsonTextWriter final
{
public:
    explicit JsonTextWriter(QByteArray &buffer);

    void beginArray();
    void endArray();
    void beginObject();
    void endObject();

    void member(const char *key, const QString &value);
    void member(const char *key, qint64 value);
    void member(const char *key, double value);

    // A JSON string literal of text, quotes included.
    static void appendString(QByteArray &buffer, const QString &text);

private:
    void separate();
    void appendKey(const char *key);

    QByteArray &m_buffer;
    bool m_first = true;
};
