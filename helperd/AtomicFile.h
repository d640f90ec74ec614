#pragma once

#include <string>
#include <sys/types.h>

// File replacement that never leaves a half-written file behind: the new
// content goes to a temporary file in the same folder, is flushed to disk
// and then renamed over the old file.
class AtomicFile final
{
public:
    // True only when the whole content reached the disk under the path.
    static bool replace(const std::string &path, const std::string &content, mode_t mode);

    // Empties the file if it exists; never creates it. False when an
    // existing file could not be emptied.
    static bool truncateExisting(const std::string &path);

private:
    static bool writeAll(int fd, const std::string &content);
    static void syncFolderOf(const std::string &path);
};
