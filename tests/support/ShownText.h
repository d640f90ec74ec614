#pragma once

#include <QString>

class QLabel;

// The text a widget really shows, as the toolkit reads it: rich text is
// rendered (tags gone, entities decoded), plain text is shown as it is.
namespace ShownText {

// What a tooltip with this text shows (tooltips take text that looks like
// markup as rich text).
QString ofToolTip(const QString &toolTip);
// What the label shows, by its text format.
QString ofLabel(const QLabel &label);
// Whether the text would show anything but itself (markup taken as such).
bool isTakenAsMarkup(const QString &text, bool autoFormat = true);

} // namespace ShownText
