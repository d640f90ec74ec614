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

// ASCII letters and blanks, at least one letter.
bool spellsPinyin(const QString &text)
{
    bool letter = false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool isLetter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!isLetter && u != ' ')
            return false;
        letter = letter || isLetter;
    }
    return letter;
}

} // namespace

KeywordPattern::KeywordPattern(const QString &escaped)
    : m_escaped(escaped)
{
    if (spellsPinyin(escaped)) {
        m_pinyinKey = escaped.toLower();
        m_pinyinKey.remove(QLatin1Char(' '));
    }
    QString run;
    bool wildcard = false;
    bool control = false;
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
            wildcard = true;
            if (!run.isEmpty())
                m_runs << run;
            run.clear();
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        m_runs << run;
    for (const QChar c : escaped)
        control = control || c.unicode() < 0x20 || c.unicode() == 0x7f;
    if (!wildcard && !control && !m_loneEscapeAtEnd && m_runs.size() == 1)
        m_plainText = m_runs.first();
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
    const QString literal = phrases.join(QStringLiteral(" AND "));
    // A key the keyword spells itself is in the phrase already (trigrams
    // fold the case).
    if (m_pinyinKey.isEmpty() || literal.isEmpty() || m_pinyinKey == m_escaped.toLower())
        return literal;
    if (codePoints(m_pinyinKey) < indexRunLength)
        return QString();
    return QStringLiteral("(%1) OR %2").arg(literal, ftsPhrase(m_pinyinKey));
}

const QString &KeywordPattern::pinyinKey() const
{
    return m_pinyinKey;
}

QString KeywordPattern::pinyinPattern() const
{
    return QLatin1Char('%') + m_pinyinKey + QLatin1Char('%');
}

QString KeywordPattern::pinyinPrefixPattern() const
{
    return m_pinyinKey + QLatin1Char('%');
}

QString KeywordPattern::pinyinLineStartPattern() const
{
    return QStringLiteral("%\n") + m_pinyinKey + QLatin1Char('%');
}

const QString &KeywordPattern::plainText() const
{
    return m_plainText;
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
