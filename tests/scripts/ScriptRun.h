#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the program directory's outside scripts in tests.

struct ScriptResult
{
    bool finished = false;  // ended on its own within the time limit
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The staged copy of a script (what ships beside the binary).
QString stagedScript(const QString &name);

// Copies a staged script (keeping its permissions) into dir.
bool copyScript(const QString &name, const QString &dir);

// Starts program with args and waits at most timeoutMs; a script that does
// not finish is killed and reported as not finished.
ScriptResult runScript(const QString &program, const QStringList &args,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                       int timeoutMs = 10000);

// Writes content to path, creating folders; false on failure.
bool writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);
