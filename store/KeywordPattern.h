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

    // An FTS5 query that every row passing the LIKE test (or the pinyin
    // test) also passes: each literal run of at least indexRunLength
    // characters as a phrase, joined with AND; for a pinyin key that the
    // keyword itself does not spell (it has blanks), "OR" that key as a
    // phrase. Empty when no run or the pinyin key is that long (trigrams
    // cannot narrow such a keyword) or when the keyword ends in a lone
    // escape character.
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

    // A keyword of ASCII letters and blanks only (at least one letter) also
    // looks for the pinyin of Chinese texts: its letters in lower case
    // without the blanks ("Liu Lan Qi" -> "liulanqi"). Empty for any other
    // keyword.
    const QString &pinyinKey() const;
    QString pinyinPattern() const;       // "%P%"
    QString pinyinPrefixPattern() const; // "P%"
    QString pinyinLineStartPattern() const; // "%\nP%"

    // The keyword without its escapes, when it holds no wildcard, no
    // control character and no lone escape at its end: then every LIKE test
    // of the searches is a plain comparison of its text (ASCII letters in
    // either case). Else empty.
    const QString &plainText() const;

    // Characters that separate the words of a package name or a title.
    static QString wordSeparators();

private:
    QString m_escaped;
    QStringList m_runs;
    QString m_pinyinKey;
    QString m_plainText;
    bool m_loneEscapeAtEnd = false;
};
