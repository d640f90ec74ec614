// libFuzzer harness: the decoding of page text (UTF-8 bytes carried one per
// character) that every keyword from a page goes through.

#include "bridge/JSCallQT.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The first byte chooses how the rest becomes a string: one character per
// byte (what pages send), or UTF-16 code units (any text, lone surrogates
// included).
QString pageTextOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QString();
    if (data[0] & 1)
        return QString::fromLatin1(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QString text;
    for (size_t i = 1; i + 1 < size; i += 2)
        text.append(QChar(ushort(data[i] | (data[i + 1] << 8))));
    return text;
}

bool allBytes(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = pageTextOf(data, size);
    const QString decoded = JSCallQT::decodePageText(text);
    if (decoded == text)
        return 0;
    // Anything decoded was bytes, and it is exactly what those bytes say in
    // UTF-8, but for one leading byte order mark, which the decoder drops.
    if (!allBytes(text))
        std::abort();
    const QByteArray bytes = text.toLatin1();
    const QByteArray again = decoded.toUtf8();
    if (again != bytes && !(bytes.startsWith("\xef\xbb\xbf") && again == bytes.mid(3)))
        std::abort();
    return 0;
}
