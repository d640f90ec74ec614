/*
 * Turns text into toneless pinyin forms for search. of() walks the text's code points. It takes
 * each Han character's syllable and initial from syllableOf(), and keeps lower-cased ASCII letters
 * and digits as they are. syllableOf() caches every answer, empty ones included, and creates the
 * ICU transliterator on first need. m_setUp records that the attempt was made, so a failed
 * creation is not retried. The Icu struct keeps ICU's types out of the header.
 */
#include "PinyinText.h"

#include <QChar>
#include <QVector>

#include <unicode/translit.h>
#include <unicode/unistr.h>

struct PinyinText::Icu
{
    std::unique_ptr<icu::Transliterator> transliterator;
};

namespace {

bool isAsciiLetterOrDigit(uint c)
{
    // ASCII only, so letters and digits of other scripts are dropped by of().
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

uint lower(uint c)
{
    // Lower-cases A–Z only; every other code point comes back unchanged.
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Lower-case ASCII letters only: what a keyword can match.
QString lettersOnly(const QString &text)
{
    QString letters;
    for (const QChar c : text) {
        // Only a–z and A–Z pass; digits, blanks and punctuation in a transliteration are dropped.
        if (c.unicode() < 0x80 && c.isLetter())
            letters += QChar(lower(c.unicode()));
    }
    return letters;
}

} // namespace

PinyinText::PinyinText() = default;

PinyinText::~PinyinText() = default;

bool PinyinText::isChinese(uint codePoint)
{
    return QChar::script(codePoint) == QChar::Script_Han;
}

QString PinyinText::syllableOf(uint codePoint)
{
    const auto known = m_syllables.constFind(codePoint);
    if (known != m_syllables.constEnd())
        return *known;
    // Set before the attempt: if createInstance fails, m_icu stays null and every later character
    // gets an empty syllable without another try.
    if (!m_setUp) {
        m_setUp = true;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> transliterator(
            icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_SUCCESS(status) && transliterator) {
            m_icu = std::make_unique<Icu>();
            m_icu->transliterator = std::move(transliterator);
        }
    }
    QString syllable;
    if (m_icu) {
        icu::UnicodeString text = icu::UnicodeString(static_cast<UChar32>(codePoint));
        m_icu->transliterator->transliterate(text);
        const QString latin = QString::fromUtf16(reinterpret_cast<const char16_t *>(text.getBuffer()), text.length());
        // A character ICU cannot read stays as it was: no syllable.
        bool ascii = true;
        // A non-ASCII result after Latin-ASCII means ICU returned the character untransliterated.
        for (const QChar c : latin)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            syllable = lettersOnly(latin);
    }
    // Stored even when empty, so a character ICU cannot read is not transliterated again.
    m_syllables.insert(codePoint, syllable);
    return syllable;
}

PinyinText::Forms PinyinText::of(const QString &text)
{
    Forms forms;
    QVector<int> starts; // where the later Chinese characters' initials begin
    bool chinese = false;
    for (const uint c : text.toUcs4()) {
        if (isChinese(c)) {
            const QString syllable = syllableOf(c);
            // An unreadable Han character adds nothing and does not make the text count as
            // Chinese.
            if (syllable.isEmpty())
                continue;
            // A start is recorded only after something precedes the character. For "qq音乐" the
            // initials reach "qq" before 音, so starts are 2 and 3.
            if (!forms.initials.isEmpty())
                starts << forms.initials.size();
            chinese = true;
            forms.syllables += syllable;
            forms.initials += syllable.at(0);
        } else if (isAsciiLetterOrDigit(c)) {
            forms.syllables += QChar(lower(c));
            forms.initials += QChar(lower(c));
        }
    }
    // A text of Latin letters only gets no pinyin forms at all.
    if (!chinese)
        return Forms();
    for (const int start : starts)
        forms.laterInitials << forms.initials.mid(start);
    return forms;
}
