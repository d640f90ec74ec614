#include "SourceListWriter.h"

#include "AtomicFile.h"

#include <utility>

SourceListWriter::SourceListWriter(SourceListPaths paths)
    : m_paths(std::move(paths))
{
}

bool SourceListWriter::isLocalSource(const std::string &text)
{
    // /run/media/<user>/<label> is where some desktops automount media.
    return text.find("file:///media") != std::string::npos
        || text.find("file:///run/media/") != std::string::npos
        || text.find("file:///usr") != std::string::npos;
}

const std::string &SourceListWriter::targetFor(const std::string &text) const
{
    return isLocalSource(text) ? m_paths.local : m_paths.network;
}

bool SourceListWriter::write(const std::string &text) const
{
    const std::string &target = targetFor(text);
    if (!AtomicFile::replace(target, text, 0644))
        return false;
    // Only once the network list is in place is the local one emptied, so a
    // failed write leaves both lists as they were.
    if (target == m_paths.network)
        AtomicFile::truncateExisting(m_paths.local);
    return true;
}
