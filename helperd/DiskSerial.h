#pragma once

#include <cstddef>
#include <string>

// The serial number of a disk as the service reports it.
class DiskSerial final
{
public:
    // The reply for a drive's serial-number field (at most `size` bytes,
    // ending early at a zero byte): empty for a virtual disk whose serial
    // starts with "VB" and holds a dash, otherwise the text unchanged,
    // padding included.
    static std::string fromIdentityField(const unsigned char *field, std::size_t size);

    // Asks the drive for its identity (ATA identify). Empty when the device
    // cannot be opened or refuses the request.
    static std::string read(const std::string &device);
};
