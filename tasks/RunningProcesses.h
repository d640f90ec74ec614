#pragma once

#include <QString>

// Whether a program runs, as the pages ask before offering to open or
// remove a package.
class RunningProcesses
{
public:
    // "ps -ef | grep <name> | wc -l" counts at least 3 lines (the grep and
    // the pipe's shell count too). The name goes to the shell as one quoted
    // word.
    static bool isRunning(const QString &name);
    // The package's name, or the last path part of its recorded command.
    static bool isPackageRunning(const QString &packageName, const QString &recordedCommand);
};
