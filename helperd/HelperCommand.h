#pragma once

#include <string>
#include <vector>

// The only command lines execShell carries out. The program sends them as
// shell text ("sh '<D>/init.sh'", "sh '<D>/shortcut.sh' 'USER' ..."), but the
// text is never given to a shell: it is split into words by the quoting the
// program uses (single quotes, '\'' for a quote), the script is picked by
// its file name alone, and the arguments are checked one by one. Where the
// caller says the script lies is ignored; the service runs its own copy.
struct HelperCommand
{
    enum class Kind { Init, RemoveSourceLists, Shortcut, RemoveShortcut };

    Kind kind = Kind::Init;
    // Init: the program directory; Shortcut: USER NAME FULLPATH DESKTOPDIR;
    // RemoveShortcut: USER NAME DESKTOPDIR; RemoveSourceLists: none.
    std::vector<std::string> arguments;

    // Reads one of the accepted forms; false, with the reason, for any other
    // text.
    static bool parse(const std::string &commandLine, HelperCommand *command, std::string *reason);

    // The file name of the service's script for this command.
    const char *scriptName() const;

    // The words of a command line quoted the way the program quotes: blanks
    // between words, '...' quoting, \' for a quote, and unquoted only
    // characters that mean nothing to a shell. False for anything else
    // (operators, substitutions, other quotes, control characters).
    static bool splitWords(const std::string &commandLine, std::vector<std::string> *words);

    // Argument rules, shared with the tests.
    static bool isUserName(const std::string &text);
    static bool isDesktopEntryName(const std::string &text);
    static bool isCleanAbsolutePath(const std::string &text);
};
