#include "store/KeywordPattern.h"

namespace {

const QChar escapeChar = QLatin1Char('/');

bool isWildcard(QChar c)
{
    return c == QLatin1Char('%') || c == QLatin1Char('_');
}

// An FTS5 string: double quotes around, inner double quotes doubled.
QString ftsPhrase(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Characters counted as LIKE and the trigram tokenizer count them: one per
// code point.
int codePoints(const QString &text)
{
    return text.toUcs4().size();
}

} // namespace

KeywordPattern::KeywordPattern(const QString &escaped)
    : m_escaped(escaped)
{
    QString run;
    for (int i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c == escapeChar) {
            if (i + 1 == escaped.size()) {
                // It escapes the "%" the search appends: the keyword then
                // ends the text, which no phrase query says.
                m_loneEscapeAtEnd = true;
                break;
            }
            run += escaped.at(++i);
        } else if (isWildcard(c)) {
            if (!run.isEmpty())
                m_runs << run;
            run.clear();
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        m_runs << run;
}

const QString &KeywordPattern::escaped() const
{
    return m_escaped;
}

bool KeywordPattern::isEmpty() const
{
    return m_escaped.isEmpty();
}

const QStringList &KeywordPattern::literalRuns() const
{
    return m_runs;
}

QString KeywordPattern::indexQuery() const
{
    if (m_loneEscapeAtEnd)
        return QString();
    QStringList phrases;
    for (const QString &run : m_runs) {
        if (codePoints(run) >= indexRunLength)
            phrases << ftsPhrase(run);
    }
    return phrases.join(QStringLiteral(" AND "));
}

QString KeywordPattern::containsPattern() const
{
    return QLatin1Char('%') + m_escaped + QLatin1Char('%');
}

QString KeywordPattern::prefixPattern() const
{
    return m_escaped + QLatin1Char('%');
}

QString KeywordPattern::wordPattern() const
{
    // Separators in the keyword become blanks as they do in the text; an
    // escaped one stays escaped (a literal blank), so nothing else changes.
    QString word = m_escaped;
    for (const QChar separator : wordSeparators()) {
        if (separator != escapeChar)
            word.replace(separator, QLatin1Char(' '));
    }
    return QStringLiteral("% ") + word + QStringLiteral(" %");
}

QString KeywordPattern::linePattern() const
{
    return QStringLiteral("%\n") + m_escaped + QStringLiteral("\n%");
}

QString KeywordPattern::lineStartPattern() const
{
    return QStringLiteral("%\n") + m_escaped + QLatin1Char('%');
}

QString KeywordPattern::wordSeparators()
{
    return QStringLiteral("-.+:,()/");
}
