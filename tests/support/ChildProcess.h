#pragma once

class QProcess;

// Ends a child process of a test: SIGTERM, then SIGKILL when it has not
// ended within five seconds. Does nothing for a process that is not running.
void stopChildProcess(QProcess &process);
