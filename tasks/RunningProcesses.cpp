/*
 * Asks a shell pipeline through popen how many process lines mention a name; a package counts as
 * running under its own name or under the last path part of its recorded command.
 */
#include "tasks/RunningProcesses.h"

#include "base/ShellQuote.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>

bool RunningProcesses::isRunning(const QString &name)
{
    QByteArray command = "ps -ef | grep  " + shellQuote(name).toLatin1() + " |wc -l ";
    // An overlong command is answered as not running, and no shell is started.
    if (command.size() > 1023)
        return false;
    FILE *pipe = popen(command.constData(), "r");
    if (!pipe)
        return false;
    char word[1024] = {};
    const int read = fscanf(pipe, "%1023s", word);
    pclose(pipe);
    if (read != 1)
        return false;
    return QByteArray(word).toLongLong() >= 3;
}

bool RunningProcesses::isPackageRunning(const QString &packageName, const QString &recordedCommand)
{
    if (isRunning(packageName))
        return true;
    const QStringList parts = recordedCommand.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // E.g. "/usr/bin/foo" checks "foo"; an empty command gives false.
    return !parts.isEmpty() && isRunning(parts.last());
}
