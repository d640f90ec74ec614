#include "SourceLineRules.h"

#include <vector>

namespace {

bool isPrintableAscii(const std::string &text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isSchemeChar(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

// Length of a URI at the start of `rest` ("cdrom:[label]..." or
// "scheme:nonblank..."), 0 when there is none; `scheme` gets its scheme.
std::size_t uriLength(const std::string &rest, std::string *scheme)
{
    const std::string cdrom = "cdrom:[";
    if (rest.compare(0, cdrom.size(), cdrom) == 0) {
        const std::size_t close = rest.find(']', cdrom.size());
        if (close == std::string::npos)
            return 0;
        *scheme = "cdrom";
        std::size_t end = close + 1;
        while (end < rest.size() && rest[end] != ' ')
            ++end;
        return end;
    }
    if (rest.empty() || !isLetter(rest[0]))
        return 0;
    std::size_t colon = 1;
    while (colon < rest.size() && isSchemeChar(rest[colon]))
        ++colon;
    if (colon >= rest.size() || rest[colon] != ':' || colon + 1 >= rest.size()
        || rest[colon + 1] == ' ')
        return 0;
    *scheme = rest.substr(0, colon);
    std::size_t end = colon + 1;
    while (end < rest.size() && rest[end] != ' ')
        ++end;
    return end;
}

std::vector<std::string> wordsOf(const std::string &text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = text.find(' ', i);
        words.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? text.size() : end;
    }
    return words;
}

} // namespace

const char *SourceLineRules::lineError(const std::string &line)
{
    if (line.empty() || !isPrintableAscii(line))
        return "invalid repository line";
    const std::size_t blank = line.find(' ');
    const std::string kind = line.substr(0, blank);
    if (kind != "deb" && kind != "deb-src")
        return "invalid repository line";
    std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size()
                                                                     : rest.find_first_not_of(' '));
    if (!rest.empty() && rest[0] == '[')
        return "repository options are not accepted";
    std::string scheme;
    const std::size_t uriEnd = uriLength(rest, &scheme);
    if (uriEnd == 0)
        return "invalid repository line";
    if (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "cdrom")
        return "repository scheme not accepted";
    const std::vector<std::string> words = wordsOf(rest.substr(uriEnd));
    if (words.empty())
        return "invalid repository line";
    for (const std::string &word : words) {
        if (word.find_first_of("[]") != std::string::npos)
            return "invalid repository line";
    }
    return nullptr;
}

const char *SourceLineRules::textError(const std::string &text)
{
    std::size_t start = 0;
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
