#include "app/Checker.h"

#include "base/Globals.h"

#include <QProcess>

namespace {
const int kCheckTimeoutMs = 30000;
}

Checker::Checker(QObject *parent)
    : QObject(parent)
    , m_process(new QProcess)
{
    connect(m_process, &QProcess::readyReadStandardOutput, this, &Checker::readResult);
}

Checker::~Checker()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill(); // a script that hangs must not outlive the check
        m_process->waitForFinished(1000);
    }
    delete m_process;
}

int Checker::check()
{
    m_process->start(programDir() + QStringLiteral("/check.sh"), QStringList(), QIODevice::ReadWrite);
    const bool finished = m_process->waitForFinished(kCheckTimeoutMs);
    readResult();
    if (!finished && m_process->state() != QProcess::NotRunning) {
        // Start-up goes on without the script; it must not linger for the
        // rest of the program's run.
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    return m_result;
}

void Checker::readResult()
{
    // Output may arrive in pieces: parse everything read so far.
    m_output += m_process->readAllStandardOutput();
    bool ok = false;
    const int pid = m_output.trimmed().toInt(&ok, 10);
    m_result = ok ? pid : 0;
}
