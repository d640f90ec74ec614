#pragma once

#include <QHash>
#include <QString>

#include <memory>

// The toneless pinyin of a text's Chinese characters, for searching by
// pinyin: whole syllables ("浏览器" -> "liulanqi") and their initials ("llq").
// Latin letters and digits of the text stay in both forms (lower case);
// blanks, punctuation and other scripts are left out. Each character is
// read on its own, with ICU's most common reading ("Han-Latin; Latin-ASCII"),
// so a polyphonic character may get the wrong syllable ("银行" -> "yinxing").
// ICU is set up on the first text that holds a Chinese character (that
// takes most of a second), and each character is transliterated once.
class PinyinText final
{
public:
    struct Forms
    {
        QString syllables;
        QString initials;
        // `initials` from each later Chinese character on ("网页浏览器":
        // "yllq", "llq", "lq", "q"): each a substring of `initials`, so they
        // add no match, but as lines of their own they put every syllable
        // at a line start, which the search ranks as the start of a word.
        QStringList laterInitials;
    };

    PinyinText();
    ~PinyinText();
    PinyinText(const PinyinText &) = delete;
    PinyinText &operator=(const PinyinText &) = delete;

    // Empty forms for a text without a Chinese character (or when ICU has
    // no such transliterator).
    Forms of(const QString &text);

    static bool isChinese(uint codePoint);

private:
    struct Icu;

    QString syllableOf(uint codePoint);

    std::unique_ptr<Icu> m_icu;
    bool m_setUp = false;
    QHash<uint, QString> m_syllables;
};
