#pragma once

#include <string>
#include <vector>

// Which source list texts the service writes: the same repository-line
// rules the package worker applies to a source it adds, so no caller can
// make APT skip the signature check of a repository ("[trusted=yes]") or
// fetch through another transport. A line is checked as APT reads it:
// split into words the way APT splits them (a "[...]" group is part of its
// word, blanks included) and each word with APT's %XX decoding. A text is
// any number of lines, each empty or one "deb"/"deb-src" line:
//  - printable ASCII only, words separated by blanks;
//  - no "#" (APT ends the line there) and no double quote (APT joins the
//    words between two);
//  - no "[...]" options after the type, no brackets after the URI;
//  - URI schemes http, https, file and cdrom ("cdrom:[label]/", whose label
//    may hold blanks); no other URI holds a blank;
//  - a suite after the URI, and no components after a suite that ends
//    in "/" (APT refuses them);
//  - no word that APT decodes to a control character (a line break in a
//    URI stalls apt's download methods) and no word longer than APT reads.
// The empty text (no lines) empties a list and is accepted.
class SourceLineRules final
{
public:
    // Why the whole text is refused, or nullptr when every line passes.
    static const char *textError(const std::string &text);
    // Why one line (without its newline) is refused, or nullptr.
    static const char *lineError(const std::string &line);

    // The words of `rest` (the line after its type) as APT splits them,
    // before decoding; false when APT could not split it (a "[" without
    // its "]").
    static bool aptWords(const std::string &rest, std::vector<std::string> *words);
    // A word as APT reads it: each "%XX" (two hex digits) is that byte.
    static std::string aptDecoded(const std::string &word);
    // The longest word APT reads whole.
    static constexpr std::size_t maxWordLength = 1000;
};
