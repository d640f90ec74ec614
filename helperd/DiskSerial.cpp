/*
 * Reads a disk's ATA identity through the HDIO_GET_IDENTITY ioctl and turns its serial field into
 * the reply. A serial starting with "VB" and holding a dash is reported as empty.
 */
#include "DiskSerial.h"

#include <cstring>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::string DiskSerial::fromIdentityField(const unsigned char *field, std::size_t size)
{
    const char *text = reinterpret_cast<const char *>(field);
    // strnlen stops at the field size, so a field filled to the end without a zero byte still
    // yields at most size bytes.
    const std::string serial(text, strnlen(text, size));
    if (serial.compare(0, 2, "VB") == 0 && serial.find('-') != std::string::npos)
        return std::string();
    return serial;
}

std::string DiskSerial::read(const std::string &device)
{
    const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    struct hd_driveid identity;
    std::memset(&identity, 0, sizeof identity);
    const int result = ioctl(fd, HDIO_GET_IDENTITY, &identity);
    close(fd);
    // Any ioctl failure, such as a device without ATA identity, gives an empty reply.
    if (result != 0)
        return std::string();
    return fromIdentityField(identity.serial_no, sizeof identity.serial_no);
}
