#pragma once

#include <QString>

// AppStream's description markup (<p>, <ul>/<ol> with <li>, inline <em>
// and <code>, entities) as plain text: paragraphs separated by an empty
// line, list items on lines of their own ("• " or "1. "). The pages show
// the text as text, so no markup survives; broken markup gives the text
// read up to the fault.
class DescriptionMarkup final
{
public:
    static QString toPlainText(const QString &markup);
};
