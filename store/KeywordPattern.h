#pragma once

#include <QString>
#include <QStringList>

// A search keyword as the catalogue searches receive it: escaped for LIKE
// with "/" ("/" as "//", "%" as "/%"), an unescaped "_" standing for any one
// character (and an unescaped "%" for any run of them). It gives the bound
// patterns of the match test and of the relevance levels, and the query of
// the trigram index that narrows the match test.
class KeywordPattern final
{
public:
    explicit KeywordPattern(const QString &escaped);

    const QString &escaped() const;
    bool isEmpty() const;

    // The literal runs between the wildcards, unescaped.
    const QStringList &literalRuns() const;

    // An FTS5 query that every row passing the LIKE test also passes: each
    // literal run of at least indexRunLength characters as a phrase, joined
    // with AND. Empty when no run is that long (trigrams cannot narrow such
    // a keyword) or when the keyword ends in a lone escape character.
    QString indexQuery() const;
    static const int indexRunLength = 3;

    QString containsPattern() const;     // "%K%"
    QString prefixPattern() const;       // "K%"
    // The keyword as one word of a text whose separators were made blanks
    // and which was padded with a blank at both ends: "% K %".
    QString wordPattern() const;
    // One line of a newline-separated list, padded with a newline at both
    // ends: "%\nK\n%" (the whole line) and "%\nK%" (its start).
    QString linePattern() const;
    QString lineStartPattern() const;

    // Characters that separate the words of a package name or a title.
    static QString wordSeparators();

private:
    QString m_escaped;
    QStringList m_runs;
    bool m_loneEscapeAtEnd = false;
};
