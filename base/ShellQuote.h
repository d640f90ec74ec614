#pragma once

#include <QString>

// Quotes one argument for a POSIX shell command line, so that blanks, quotes
// and shell characters in it stay part of that one argument.
QString shellQuote(const QString &argument);
