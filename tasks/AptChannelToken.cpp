/*
 * Makes and checks the worker's channel token. generate fills four 32-bit words from the system
 * generator and keeps them as hex text. strip compares a datagram's last field with that text and,
 * on a match, cuts the field off. A token with empty text matches nothing.
 */
#include "tasks/AptChannelToken.h"

#include <QRandomGenerator>

AptChannelToken AptChannelToken::generate()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    AptChannelToken token;
    // Four 4-byte words give 16 bytes, which toHex turns into 32 characters.
    token.m_text = QByteArray(reinterpret_cast<const char *>(words), int(sizeof words)).toHex();
    return token;
}

QByteArray AptChannelToken::text() const
{
    return m_text;
}

bool AptChannelToken::isEmpty() const
{
    return m_text.isEmpty();
}

bool AptChannelToken::strip(QByteArray *datagram) const
{
    if (m_text.isEmpty())
        return false;
    // Bytes after the first zero byte are dropped before the token is looked for.
    const int zero = datagram->indexOf('\0');
    if (zero >= 0)
        datagram->truncate(zero);
    const int separator = datagram->lastIndexOf(';');
    // With a 32-character token, the tail after the last ';' must be exactly 32 bytes; a longer or
    // shorter tail fails before any byte is compared.
    if (separator < 0 || datagram->size() - separator - 1 != m_text.size())
        return false;
    if (!sameBytes(datagram->constData() + separator + 1, m_text.constData(), m_text.size()))
        return false;
    // Cuts from the separator on, so the ';' goes too.
    datagram->truncate(separator);
    return true;
}

bool AptChannelToken::sameBytes(const char *a, const char *b, int size)
{
    // Every byte is compared, so the time taken tells nothing about where
    // a guess went wrong.
    unsigned char difference = 0;
    for (int i = 0; i < size; ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
