/*
 * Wraps the argument in single quotes, turning each inner quote into '\'' so the shell closes,
 * escapes and reopens.
 */
#include "base/ShellQuote.h"

QString shellQuote(const QString &argument)
{
    QString quoted = argument;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
