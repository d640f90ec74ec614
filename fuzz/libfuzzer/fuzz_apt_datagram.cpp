// libFuzzer harness: the worker's progress datagrams, as any local process
// could send them to the engine's port.

#include "store/ISoftwareModel.h"
#include "tasks/AptDatagram.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    AptDatagram datagram;
    QString error;
    if (!AptDatagram::parse(bytes, &datagram, &error)) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    // A parsed datagram has its nine fields; reading past them is harmless.
    for (int i = 0; i < AptDatagram::minimumFieldCount + 4; ++i)
        datagram.field(i);
    datagram.command();
    datagram.status();
    datagram.key();
    const qint64 rate = datagram.downloadRate();
    if (datagram.isDownloading() && (rate < 0 || rate > 100))
        std::abort(); // a running download is between 0 and 100 per cent
    ISoftwareModel task;
    datagram.applyTo(&task);
    AptDatagram::percentOf(datagram.field(6));
    return 0;
}
