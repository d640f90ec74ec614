/*
 * Replaces whole files through a hidden temporary sibling and a rename, and empties existing files
 * in place. replace() makes the temporary with mkostemp, sets its mode, writes it in full through
 * writeAll, flushes and closes it, then renames it over the target. It then flushes the folder so
 * the rename itself reaches the disk. On any failure the temporary is unlinked and the old file is
 * left as it was.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string folderOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A path without a slash means the current folder; a slash only at the start, as in "/x",
    // gives the root rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool AtomicFile::replace(const std::string &path, const std::string &content, mode_t mode)
{
    // A hidden name in the same folder: rename() stays on one file system,
    // and APT does not read it while it exists.
    std::string pattern = folderOf(path) + "/." + baseNameOf(path) + ".XXXXXX";
    std::vector<char> tempName(pattern.begin(), pattern.end());
    tempName.push_back('\0');

    // mkostemp overwrites the six X's with a unique suffix in place, which is why the name is a
    // writable, zero-ended buffer.
    const int fd = mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = fchmod(fd, mode) == 0 && writeAll(fd, content) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(tempName.data(), path.c_str()) != 0) {
        unlink(tempName.data());
        return false;
    }
    syncFolderOf(path);
    return true;
}

bool AtomicFile::truncateExisting(const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    // A missing file counts as success, since there is nothing to empty; O_NOFOLLOW makes open
    // fail on a symbolic link at the path.
    if (fd < 0)
        return errno == ENOENT;
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

bool AtomicFile::writeAll(int fd, const std::string &content)
{
    const char *data = content.data();
    std::string::size_type left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        // A write interrupted by a signal is retried. A short write advances the pointer and loops
        // for the rest, and a zero return counts as failure so the loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<std::string::size_type>(n);
    }
    return true;
}

void AtomicFile::syncFolderOf(const std::string &path)
{
    const int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}
