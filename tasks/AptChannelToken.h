#pragma once

#include <QByteArray>

// The secret that proves a progress datagram comes from the program's own
// worker. Any local user can send datagrams to the loopback port; only the
// worker, which gets the token through its environment (never its command
// line), ends its datagrams with it. A new token is made for every worker
// start, so reports of an earlier worker are not taken either.
class AptChannelToken final
{
public:
    // 16 random bytes from the system's generator, as 32 hex digits.
    static AptChannelToken generate();

    QByteArray text() const;
    bool isEmpty() const;

    // True when the datagram (up to its first zero byte) ends in ";" and
    // the token; the token field is then cut off, leaving the worker's
    // fields as they were. False for anything else, which is to be dropped.
    bool strip(QByteArray *datagram) const;

private:
    static bool sameBytes(const char *a, const char *b, int size);

    QByteArray m_text;
};
