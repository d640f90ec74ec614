/*
 * Checks source list text the way APT will read it. textError splits the text on newlines, skips
 * empty lines and stops at the first refused line. lineError tests one line rule by rule, using
 * aptWords to split it as APT does and aptDecoded to see each word after percent decoding. Every
 * check returns a fixed message or nullptr.
 */
#include "SourceLineRules.h"

namespace {

// The generic answer; only bracket options and an unaccepted scheme get their own message.
const char kInvalid[] = "invalid repository line";

bool isPrintableAscii(const std::string &text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

bool holdsControl(const std::string &text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isSchemeChar(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The scheme of a URI word ("scheme:rest", rest not empty); empty when the
// word is no URI.
std::string schemeOf(const std::string &uri)
{
    if (uri.empty() || !isLetter(uri[0]))
        return std::string();
    std::size_t colon = 1;
    while (colon < uri.size() && isSchemeChar(uri[colon]))
        ++colon;
    if (colon + 1 >= uri.size() || uri[colon] != ':')
        return std::string();
    return uri.substr(0, colon);
}

bool isCdromUri(const std::string &uri)
{
    return uri.compare(0, 7, "cdrom:[") == 0;
}

} // namespace

bool SourceLineRules::aptWords(const std::string &rest, std::vector<std::string> *words)
{
    // Blanks separate words; a "[" takes everything up to the next "]"
    // into its word, wherever that is.
    std::size_t i = 0;
    while (true) {
        while (i < rest.size() && rest[i] == ' ')
            ++i;
        if (i >= rest.size())
            return true;
        const std::size_t start = i;
        while (i < rest.size() && rest[i] != ' ') {
            if (rest[i] == '[') {
                const std::size_t close = rest.find(']', i + 1);
                if (close == std::string::npos)
                    return false;
                i = close;
            }
            ++i;
        }
        words->push_back(rest.substr(start, i - start));
    }
}

std::string SourceLineRules::aptDecoded(const std::string &word)
{
    std::string decoded;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Only a "%" followed by two hex digits of either case is decoded: "a%0Ab" becomes a,
        // newline, b, while "%zz" stays as written.
        if (word[i] == '%' && i + 2 < word.size() && hexValue(word[i + 1]) >= 0
            && hexValue(word[i + 2]) >= 0) {
            decoded += char(hexValue(word[i + 1]) * 16 + hexValue(word[i + 2]));
            i += 2;
            continue;
        }
        decoded += word[i];
    }
    return decoded;
}

const char *SourceLineRules::lineError(const std::string &line)
{
    // Tabs, carriage returns and bytes above 0x7e already fail here, so blanks are the only
    // separators left.
    if (line.empty() || !isPrintableAscii(line))
        return kInvalid;
    // APT ends the line at "#" and joins the words between double quotes.
    if (line.find_first_of("#\"") != std::string::npos)
        return kInvalid;
    // With no blank the whole line is the type and rest stays empty, so a bare "deb" fails the
    // word count below.
    const std::size_t blank = line.find(' ');
    const std::string kind = line.substr(0, blank);
    if (kind != "deb" && kind != "deb-src")
        return kInvalid;
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    const std::size_t first = rest.find_first_not_of(' ');
    // Looks at the first non-blank character before splitting, so an options group such as
    // "[trusted=yes]" is caught whatever the spacing.
    if (first != std::string::npos && rest[first] == '[')
        return "repository options are not accepted";
    std::vector<std::string> words;
    // At least a URI and a suite are needed.
    if (!aptWords(rest, &words) || words.size() < 2)
        return kInvalid;
    const std::string &uri = words.front();
    const std::string scheme = isCdromUri(uri) ? std::string("cdrom") : schemeOf(uri);
    if (scheme.empty())
        return kInvalid;
    if (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "cdrom")
        return "repository scheme not accepted";
    if (scheme != "cdrom" && uri.find(' ') != std::string::npos)
        return kInvalid;
    // A suite that ends in "/" is a path: APT refuses components after it.
    if (words[1].back() == '/' && words.size() > 2)
        return kInvalid;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        // The URI may keep brackets (its cdrom label); later words may not.
        if (i > 0 && word.find_first_of("[]") != std::string::npos)
            return kInvalid;
        // The length is measured before decoding, the control check after it.
        if (word.size() > maxWordLength || holdsControl(aptDecoded(word)))
            return kInvalid;
    }
    return nullptr;
}

const char *SourceLineRules::textError(const std::string &text)
{
    std::size_t start = 0;
    // A trailing newline ends the loop without producing an extra line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!line.empty()) {
            if (const char *error = lineError(line))
                return error;
        }
        start = end + 1;
    }
    return nullptr;
}
