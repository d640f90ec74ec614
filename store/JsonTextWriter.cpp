/*
 * Writes compact JSON straight into a QByteArray owned by the caller. One flag, m_first, records
 * whether the next item opens its container and so needs no leading comma. Begin calls emit a
 * separator and then set the flag; end calls clear it, so the following sibling gets a comma.
 */
#include "store/JsonTextWriter.h"

#include <QLocale>
#include <QtMath>

JsonTextWriter::JsonTextWriter(QByteArray &buffer)
    : m_buffer(buffer)
{
}

void JsonTextWriter::separate()
{
    // For example, beginArray, beginObject, one member, endObject, beginObject writes [{"a":1},{
    // and the comma comes from the second beginObject.
    if (!m_first)
        m_buffer.append(',');
    m_first = false;
}

void JsonTextWriter::beginArray()
{
    separate();
    m_buffer.append('[');
    m_first = true;
}

void JsonTextWriter::endArray()
{
    m_buffer.append(']');
    m_first = false;
}

void JsonTextWriter::beginObject()
{
    separate();
    m_buffer.append('{');
    m_first = true;
}

void JsonTextWriter::endObject()
{
    m_buffer.append('}');
    m_first = false;
}

void JsonTextWriter::appendKey(const char *key)
{
    separate();
    // The key is copied raw, without escaping, so it must contain no quote, backslash or control
    // character.
    m_buffer.append('"').append(key).append("\":", 2);
}

void JsonTextWriter::member(const char *key, const QString &value)
{
    appendKey(key);
    appendString(m_buffer, value);
}

void JsonTextWriter::member(const char *key, qint64 value)
{
    appendKey(key);
    m_buffer.append(QByteArray::number(value));
}

void JsonTextWriter::member(const char *key, double value)
{
    appendKey(key);
    // NaN and infinities have no JSON form and are written as null.
    if (!qIsFinite(value)) {
        m_buffer.append("null", 4);
        return;
    }
    // Whole numbers without a fraction, as QJsonDocument writes them.
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        m_buffer.append(QByteArray::number(static_cast<qint64>(value)));
    else
        m_buffer.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void JsonTextWriter::appendString(QByteArray &buffer, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    // Escaping works byte by byte on UTF-8: bytes 0x80 and above pass through unchanged, so
    // multi-byte characters stay intact.
    const QByteArray utf8 = text.toUtf8();
    buffer.append('"');
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': buffer.append("\\\"", 2); break;
        case '\\': buffer.append("\\\\", 2); break;
        case '\b': buffer.append("\\b", 2); break;
        case '\f': buffer.append("\\f", 2); break;
        case '\n': buffer.append("\\n", 2); break;
        case '\r': buffer.append("\\r", 2); break;
        case '\t': buffer.append("\\t", 2); break;
        default:
            if (u < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 0xf]};
                buffer.append(escape, 6);
            } else {
                buffer.append(c);
            }
        }
    }
    buffer.append('"');
}
