#pragma once

#include <string>

// Which source list texts the service writes: the same repository-line
// rules the package worker applies to a source it adds, so no caller can
// make APT skip the signature check of a repository ("[trusted=yes]") or
// fetch through another transport. A text is any number of lines, each
// empty or one "deb"/"deb-src" line:
//  - printable ASCII only, words separated by blanks;
//  - no "[...]" options after the type, no brackets after the URI;
//  - URI schemes http, https, file and cdrom ("cdrom:[label]/", whose label
//    may hold blanks);
//  - a suite after the URI.
// The empty text (no lines) empties a list and is accepted.
class SourceLineRules final
{
public:
    // Why the whole text is refused, or nullptr when every line passes.
    static const char *textError(const std::string &text);
    // Why one line (without its newline) is refused, or nullptr.
    static const char *lineError(const std::string &line);
};
