#include "ChildProcess.h"

#include <QProcess>

void stopChildProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void startEndingWithTest(QProcess &process, const QString &program, const QStringList &arguments)
{
    // setpriv execs the program with the parent-death signal set; the
    // process id stays the program's.
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), program} + arguments);
}
