#pragma once

#include <string>

// The two APT source list files that the service may write.
struct SourceListPaths
{
    std::string network;
    std::string local;
};

// Writes the software center's source lists. A text that points at a local
// repository (removable media or a folder under /usr) goes to the local list;
// anything else goes to the network list and empties the local list, so
// choosing the network never leaves an old local source active.
class SourceListWriter final
{
public:
    explicit SourceListWriter(SourceListPaths paths);

    static bool isLocalSource(const std::string &text);
    const std::string &targetFor(const std::string &text) const;

    // Replaces the target list with the text, exactly as given. Returns
    // false, with every file unchanged, when the new list could not be
    // written completely.
    bool write(const std::string &text) const;

private:
    SourceListPaths m_paths;
};
