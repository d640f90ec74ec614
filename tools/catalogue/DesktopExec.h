#pragma once

#include <QString>
#include <QStringList>

// The Exec= value of a desktop entry as the command the program starts for
// "打开": its arguments unquoted as the Desktop Entry Specification says,
// the field codes (%f, %U, %i, ...) removed, "%%" as "%". The result is
// written as one line that QProcess::splitCommand takes apart into the same
// arguments (the program starts it that way, without a shell).
//
// Refused (empty result): an unterminated quote, a reserved character
// outside quotes (the value then relies on a shell), an unknown field code,
// a control character, a double quote inside an argument (splitCommand
// cannot carry it), an empty argument list, and a program that is neither
// a bare name nor an absolute path.
class DesktopExec final
{
public:
    // The Exec value after the general string unescaping (\s, \n, \t, \r, \\).
    static QString commandLine(const QString &exec);
    // The arguments, or an empty list when the value is refused.
    static QStringList arguments(const QString &exec);
};
