#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// Starts a long-lived helper process of a test (bus, stand-in, server) so
// that it gets SIGTERM when the test process ends in any way, a kill by
// ctest's time-out included: nothing is left running after a test.
void startEndingWithTest(QProcess &process, const QString &program, const QStringList &arguments);

// Ends a child process of a test: SIGTERM, then SIGKILL when it has not
// ended within five seconds. Does nothing for a process that is not running.
void stopChildProcess(QProcess &process);
