/*
 * Turns AppStream description markup into plain text. The markup is wrapped in a dummy root and
 * read with QXmlStreamReader, which feeds MarkupText. The start and end of each block element
 * flush the text gathered so far as one block. Character data, with entities already resolved by
 * the reader, is appended. Other elements add only their text. On a parse fault, atEnd() turns
 * true, the loop stops, and whatever was gathered is returned.
 */
#include "DescriptionMarkup.h"

#include <QList>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

bool isList(const QStringRef &name)
{
    return name == QLatin1String("ul") || name == QLatin1String("ol");
}

bool isBlock(const QStringRef &name)
{
    return name == QLatin1String("p") || name == QLatin1String("li") || isList(name);
}

// Collects the text of the blocks; inline elements only add their text.
class MarkupText final
{
public:
    // Flushing first makes text that came before a nested block into a block of its own. An <ol>
    // pushes 1 as its next number and a <ul> pushes 0.
    void start(const QStringRef &element)
    {
        flush();
        if (isList(element))
            m_lists.append(element == QLatin1String("ol") ? 1 : 0);
        m_inItem = element == QLatin1String("li");
    }
    // The guard keeps an unmatched end tag from popping an empty stack. Clearing m_listOpen makes
    // the next list or paragraph start a new block.
    void end(const QStringRef &element)
    {
        flush();
        m_inItem = false;
        if (isList(element)) {
            if (!m_lists.isEmpty())
                m_lists.removeLast();
            m_listOpen = false;
        } else if (element == QLatin1String("p")) {
            m_listOpen = false;
        }
    }
    void add(const QStringRef &text) { m_current += text; }
    QString text()
    {
        flush();
        // Blocks are separated by one empty line.
        return m_blocks.join(QStringLiteral("\n\n"));
    }

private:
    void flush()
    {
        // Runs of white space in markup are one blank, as in HTML.
        const QString line = m_current.simplified();
        m_current.clear();
        if (line.isEmpty())
            return;
        // Text outside an <li>, or an <li> outside any list, becomes a block of its own and ends
        // any running list block.
        if (!m_inItem || m_lists.isEmpty()) {
            m_blocks << line;
            m_listOpen = false;
            return;
        }
        // For example, <ol><li>a</li><li>b</li></ol> gives the single block "1. a\n2. b", and a
        // <ul> gives "• a\n• b". The post-increment advances the number stored for the list.
        const QString bullet = m_lists.last() > 0 ? QString::number(m_lists.last()++) + QStringLiteral(". ")
                                                  : QStringLiteral("• ");
        // The items of one list stay together, one a line.
        if (m_listOpen && !m_blocks.isEmpty())
            m_blocks.last() += QLatin1Char('\n') + bullet + line;
        else
            m_blocks << bullet + line;
        m_listOpen = true;
    }

    QStringList m_blocks;
    QString m_current;
    QList<int> m_lists; // 0 for <ul>, else the next number of an <ol>
    bool m_inItem = false;
    bool m_listOpen = false;
};

} // namespace

QString DescriptionMarkup::toPlainText(const QString &markup)
{
    if (markup.trimmed().isEmpty())
        return QString();
    // The <d> wrapper makes bare text, or several top-level elements, into one well-formed
    // document.
    QXmlStreamReader reader(QStringLiteral("<d>") + markup + QStringLiteral("</d>"));
    MarkupText text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (isBlock(reader.name()))
                text.start(reader.name());
            break;
        case QXmlStreamReader::EndElement:
            if (isBlock(reader.name()))
                text.end(reader.name());
            break;
        case QXmlStreamReader::Characters:
            text.add(reader.text());
            break;
        default:
            break;
        }
    }
    return text.text();
}
