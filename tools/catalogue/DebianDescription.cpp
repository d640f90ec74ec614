/*
 * Splits a Description field value into its first line, trimmed, and the remaining lines. Each
 * remaining line loses one leading blank, and a line that is then "." becomes an empty line.
 */
#include "DebianDescription.h"

#include <QStringList>

DebianDescription::DebianDescription(const QString &field)
{
    const QStringList lines = field.split(QLatin1Char('\n'));
    m_synopsis = lines.value(0).trimmed();
    QStringList body;
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.startsWith(QLatin1Char(' ')))
            line.remove(0, 1);
        // " foo" becomes "foo", " ." becomes an empty line, and "   x" keeps two of its three
        // leading blanks.
        body << (line == QLatin1String(".") ? QString() : line);
    }
    // Trimming drops the leading and trailing empty lines. An empty field gives an empty synopsis
    // and an empty extended text.
    m_extended = body.join(QLatin1Char('\n')).trimmed();
}

QString DebianDescription::synopsis() const
{
    return m_synopsis;
}

QString DebianDescription::extended() const
{
    return m_extended;
}
