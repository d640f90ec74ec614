/*
 * Finds what Qt would display by passing text that Qt::mightBeRichText flags through a
 * QTextDocument and taking its plain text.
 */
#include "ShownText.h"

#include <QLabel>
#include <QTextDocument>

namespace {

QString rendered(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace

namespace ShownText {

QString ofToolTip(const QString &toolTip)
{
    return Qt::mightBeRichText(toolTip) ? rendered(toolTip) : toolTip;
}

QString ofLabel(const QLabel &label)
{
    const Qt::TextFormat format = label.textFormat();
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label.text()));
    return rich ? rendered(label.text()) : label.text();
}

bool isTakenAsMarkup(const QString &text, bool autoFormat)
{
    // Text that looks like markup but renders to exactly itself does not count as markup.
    return autoFormat && Qt::mightBeRichText(text) && rendered(text) != text;
}

} // namespace ShownText
