/*
 * Converts an Exec= value into an argument list under the desktop entry quoting rules, and rejects
 * anything doubtful. A control character, an unterminated or badly escaped quote, a reserved
 * character outside quotes, an unknown field code, or an unacceptable program name all make
 * arguments() return an empty list. Field codes are dropped. commandLine() joins the arguments
 * with blanks and wraps in double quotes each argument that contains whitespace; an invalid value
 * gives an empty string.
 */
#include "DesktopExec.h"

namespace {

// Any of these characters appearing outside double quotes rejects the whole value.
const QString reservedOutsideQuotes = QStringLiteral("\"'\\><~|&;$*?#()`");
// The only characters a backslash may escape inside double quotes; any other escape rejects the
// value.
const QString escapedInsideQuotes = QStringLiteral("\"`$\\");
// These codes are removed with nothing put in their place; "%%" gives a literal '%', and any other
// code rejects the value.
const QString droppedFieldCodes = QStringLiteral("fFuUdDnNickvm");

bool hasControlCharacter(const QString &text)
{
    // This also catches a newline or tab produced when DesktopEntry undid "\n" or "\t", so only
    // the space is left as a separator in split().
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Splits into arguments, undoing the quoting; false on a quoting fault.
bool split(const QString &exec, QStringList &words, QList<bool> &quoted)
{
    QString word;
    bool inWord = false;
    bool wordQuoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // A quote may begin in the middle of a word: a"b c" gives the single word "ab c", and the
        // whole word counts as quoted.
        if (c == QLatin1Char('"')) {
            inWord = true;
            wordQuoted = true;
            for (++i;; ++i) {
                if (i >= exec.size())
                    return false; // unterminated
                const QChar q = exec.at(i);
                if (q == QLatin1Char('"'))
                    break;
                if (q == QLatin1Char('\\')) {
                    if (i + 1 >= exec.size() || !escapedInsideQuotes.contains(exec.at(i + 1)))
                        return false;
                    word += exec.at(++i);
                } else {
                    word += q;
                }
            }
        } else if (c == QLatin1Char(' ')) {
            // Runs of spaces produce no empty words, because only a word that was started is
            // pushed.
            if (inWord) {
                words << word;
                quoted << wordQuoted;
            }
            word.clear();
            inWord = false;
            wordQuoted = false;
        } else if (reservedOutsideQuotes.contains(c)) {
            return false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words << word;
        quoted << wordQuoted;
    }
    return true;
}

// Removes the field codes of an argument; false for an unknown one.
bool withoutFieldCodes(const QString &word, QString &result)
{
    result.clear();
    for (int i = 0; i < word.size(); ++i) {
        if (word.at(i) != QLatin1Char('%')) {
            result += word.at(i);
            continue;
        }
        // A '%' at the end of an argument has no code after it and rejects the value.
        if (i + 1 >= word.size())
            return false;
        const QChar code = word.at(++i);
        if (code == QLatin1Char('%'))
            result += code;
        else if (!droppedFieldCodes.contains(code))
            return false;
    }
    return true;
}

bool isAcceptableProgram(const QString &program)
{
    // For example, "/usr/bin/app" and "app" are accepted, while "bin/app" (relative with a slash)
    // and "-x" (looks like an option) are rejected.
    return !program.isEmpty() && (program.startsWith(QLatin1Char('/')) || !program.contains(QLatin1Char('/')))
        && !program.startsWith(QLatin1Char('-'));
}

QString quotedForSplitCommand(const QString &argument)
{
    for (const QChar c : argument) {
        // For example, "My File" becomes "\"My File\"", while "file" is returned unchanged.
        if (c.isSpace())
            return QLatin1Char('"') + argument + QLatin1Char('"');
    }
    return argument;
}

} // namespace

QStringList DesktopExec::arguments(const QString &exec)
{
    if (hasControlCharacter(exec))
        return QStringList();
    QStringList words;
    QList<bool> quoted;
    if (!split(exec.trimmed(), words, quoted))
        return QStringList();
    QStringList arguments;
    for (int i = 0; i < words.size(); ++i) {
        QString argument;
        // A double quote left inside an argument, from a \" escape, could not survive
        // commandLine's plain wrapping in quotes, so the value is rejected.
        if (!withoutFieldCodes(words.at(i), argument) || argument.contains(QLatin1Char('"')))
            return QStringList();
        // A field code standing alone is an argument the program would have
        // filled in; nothing takes its place. An empty quoted argument
        // cannot be carried by the command line either.
        if (argument.isEmpty() && (quoted.at(i) || !words.at(i).isEmpty())) {
            // Unquoted words from split() are never empty, so every empty argument lands here.
            // "%U" alone is dropped, while "" or "%f" in quotes rejects the value.
            if (quoted.at(i))
                return QStringList();
            continue;
        }
        arguments << argument;
    }
    // For example, an Exec of just "%f" leaves no arguments after the field codes are dropped, and
    // is rejected.
    if (arguments.isEmpty() || !isAcceptableProgram(arguments.first()))
        return QStringList();
    return arguments;
}

QString DesktopExec::commandLine(const QString &exec)
{
    QStringList parts;
    // An invalid Exec yields no arguments, so the result is an empty string.
    for (const QString &argument : arguments(exec))
        parts << quotedForSplitCommand(argument);
    return parts.join(QLatin1Char(' '));
}
