#pragma once

#include <cstddef>
#include <string>

// What the log shows of a caller's argument: the text itself when short,
// else its first bytes (cut at a character boundary) and its full length.
// The log converts every message to the locale's character set, which for
// a long non-ASCII text takes minutes; the service, single-threaded and
// logging before it authorizes, must not spend them for any caller.
std::string logExcerpt(const std::string &text, std::size_t maxBytes = 1024);
