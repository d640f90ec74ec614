/*
 * Checks a command line from the program against a short list of accepted script calls. splitWords
 * breaks the text into words by the program's quoting and refuses any character a shell would
 * treat specially. parse then requires "sh" and a script, picks a form from kForms by the script's
 * file name, checks the argument count and hands the kind-specific checks to the argument rules. A
 * parsed command keeps only its kind and checked arguments; scriptName maps the kind back to the
 * script's file name through the same table.
 */
#include "HelperCommand.h"

#include <cstring>

namespace {

// Limits on each word, on a desktop entry name and on a user name.
const std::size_t kMaxArgumentBytes = 4096;
const std::size_t kMaxNameBytes = 255;
const std::size_t kMaxUserNameBytes = 32;

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Characters a shell takes literally outside quotes.
bool isPlainWordChar(unsigned char c)
{
    // Letters, digits and these punctuation marks need no quoting; a blank, quote, $, ;, | or
    // backslash is not in the set.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || std::strchr("_./,:+@%=-", c) != nullptr;
}

bool hasNoControlCharacters(const std::string &text)
{
    for (unsigned char c : text) {
        if (isControl(c))
            return false;
    }
    return true;
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string fileNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // Unlike the file-name helper, no slash gives an empty folder, which later fails the
    // absolute-path check.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

struct Form
{
    const char *script;
    HelperCommand::Kind kind;
    std::size_t argumentCount;
};

// The accepted scripts and their argument counts; both parse and scriptName search this table, so
// a new script needs only a row here and a case in the switch.
const Form kForms[] = {
    {"init.sh", HelperCommand::Kind::Init, 0},
    {"removeAptlist.sh", HelperCommand::Kind::RemoveSourceLists, 0},
    {"shortcut.sh", HelperCommand::Kind::Shortcut, 4},
    {"rmshortcut.sh", HelperCommand::Kind::RemoveShortcut, 3},
};

bool fail(std::string *reason, const char *text)
{
    *reason = text;
    return false;
}

bool checkShortcutArguments(const std::vector<std::string> &arguments, bool withSource,
                            std::string *reason)
{
    const std::string &user = arguments[0];
    const std::string &name = arguments[1];
    // The desktop folder is always the last argument: index 3 for Shortcut, index 2 for
    // RemoveShortcut.
    const std::string &desktop = arguments.back();
    if (!HelperCommand::isUserName(user))
        return fail(reason, "not a user name");
    if (!HelperCommand::isDesktopEntryName(name))
        return fail(reason, "not a desktop entry file name");
    if (!HelperCommand::isCleanAbsolutePath(desktop))
        return fail(reason, "the desktop folder is not a plain absolute path");
    if (withSource) {
        const std::string &source = arguments[2];
        // The full path must end in the same name, e.g. name "foo.desktop" with
        // "/usr/share/applications/foo.desktop".
        if (!HelperCommand::isCleanAbsolutePath(source) || fileNameOf(source) != name)
            return fail(reason, "the desktop entry is not an absolute path of that name");
    }
    return true;
}

} // namespace

bool HelperCommand::splitWords(const std::string &commandLine, std::vector<std::string> *words)
{
    words->clear();
    std::size_t i = 0;
    const std::size_t size = commandLine.size();
    // Runs of blanks separate words; one word may join quoted and unquoted pieces, so 'it'\''s'
    // reads as it's.
    while (i < size) {
        if (commandLine[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        while (i < size && commandLine[i] != ' ') {
            const unsigned char c = static_cast<unsigned char>(commandLine[i]);
            if (c == '\'') {
                // Text between single quotes is copied as it stands; an unclosed quote refuses the
                // whole line.
                const std::size_t end = commandLine.find('\'', i + 1);
                if (end == std::string::npos)
                    return false;
                word.append(commandLine, i + 1, end - i - 1);
                i = end + 1;
            } else if (c == '\\' && i + 1 < size && commandLine[i + 1] == '\'') {
                word += '\'';
                i += 2;
            } else if (isPlainWordChar(c)) {
                word += static_cast<char>(c);
                ++i;
            } else {
                // Any other character, tab and newline included, refuses the line instead of being
                // skipped.
                return false;
            }
        }
        // A lone pair of quotes yields an empty word here; parse refuses it afterwards.
        words->push_back(word);
    }
    return true;
}

bool HelperCommand::parse(const std::string &commandLine, HelperCommand *command,
                          std::string *reason)
{
    std::vector<std::string> words;
    if (!splitWords(commandLine, &words))
        return fail(reason, "not a plain command line");
    // At least "sh" and a script path are needed, so "sh" alone is refused.
    if (words.size() < 2 || words[0] != "sh")
        return fail(reason, "not a script of the service");
    for (const std::string &word : words) {
        if (word.empty() || word.size() > kMaxArgumentBytes || !hasNoControlCharacters(word))
            return fail(reason, "an empty, overlong or unprintable argument");
    }
    const std::string &scriptPath = words[1];
    // Only the file name picks the script: "sh '/opt/x/init.sh'" and "sh '/tmp/init.sh'" both give
    // "init.sh".
    const std::string script = fileNameOf(scriptPath);
    const std::vector<std::string> arguments(words.begin() + 2, words.end());
    for (const Form &form : kForms) {
        if (script != form.script)
            continue;
        if (arguments.size() != form.argumentCount)
            return fail(reason, "wrong number of arguments");
        command->kind = form.kind;
        command->arguments = arguments;
        // Every form in the table has a case here, so a matched script returns from inside the
        // loop.
        switch (form.kind) {
        case Kind::Init: {
            // The program names its own directory as the script's folder.
            const std::string directory = folderOf(scriptPath);
            if (!isCleanAbsolutePath(directory))
                return fail(reason, "the program directory is not a plain absolute path");
            // The caller's path is swapped for its folder: "/opt/x/init.sh" gives the single
            // argument "/opt/x"; a bare "init.sh" gives an empty folder and is refused.
            command->arguments = {directory};
            return true;
        }
        case Kind::RemoveSourceLists:
            return true;
        case Kind::Shortcut:
            return checkShortcutArguments(arguments, true, reason);
        case Kind::RemoveShortcut:
            return checkShortcutArguments(arguments, false, reason);
        }
    }
    // Reached when no form's script name matches.
    return fail(reason, "not a script of the service");
}

const char *HelperCommand::scriptName() const
{
    for (const Form &form : kForms) {
        if (form.kind == kind)
            return form.script;
    }
    // Only for a kind with no row in kForms.
    return "";
}

bool HelperCommand::isUserName(const std::string &text)
{
    // Up to 32 characters of letters, digits, "_", "." and "-", not starting with "-" or ".", so
    // "-x" or ".." cannot pass as a user name.
    if (text.empty() || text.size() > kMaxUserNameBytes || text[0] == '-' || text[0] == '.')
        return false;
    for (unsigned char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                          || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

bool HelperCommand::isDesktopEntryName(const std::string &text)
{
    const std::string suffix = ".desktop";
    // "x.desktop" passes; ".desktop" alone, a hidden name or one holding a slash does not.
    return text.size() > suffix.size() && text.size() <= kMaxNameBytes && text[0] != '.'
        && text.find('/') == std::string::npos && endsWith(text, suffix)
        && hasNoControlCharacters(text);
}

bool HelperCommand::isCleanAbsolutePath(const std::string &text)
{
    if (text.empty() || text[0] != '/' || text.size() > kMaxArgumentBytes
        || !hasNoControlCharacters(text))
        return false;
    // No "." or ".." part: the path means what it says.
    std::size_t start = 1;
    // The <= lets the last part be checked, including an empty one after a trailing slash.
    // "/a/./b" and "/a/.." are refused, while the empty parts of "//" are allowed.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}
