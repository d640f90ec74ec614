#include "net/ArchiveVerifier.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {
const QString kArchiveFile = QStringLiteral("archive");
const QString kSignatureFile = QStringLiteral("archive.sig");
}

ArchiveVerifier::ArchiveVerifier(const QString &keyring, const QString &workDirectory, QObject *parent)
    : QObject(parent)
    , m_keyring(keyring)
    , m_workDirectory(workDirectory)
{
}

ArchiveVerifier::~ArchiveVerifier()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void ArchiveVerifier::verify(const QByteArray &archive, const QByteArray &signature)
{
    m_folder = std::make_unique<QTemporaryDir>(m_workDirectory + QStringLiteral("/.verify-XXXXXX"));
    if (!m_folder->isValid() || !writeFile(kArchiveFile, archive) || !writeFile(kSignatureFile, signature)) {
        finish(false, QStringLiteral("cannot write the archive for its check in %1").arg(m_workDirectory));
        return;
    }
    m_process = new QProcess(this);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) { gpgvFinished(code, status == QProcess::NormalExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, QStringLiteral("gpgv cannot be started: %1").arg(m_process->errorString()));
    });
    QTimer::singleShot(timeoutMs, m_process, [this] { m_process->kill(); });
    // The empty home folder keeps every keyring but the named one out.
    m_process->start(QStringLiteral("gpgv"),
                     {QStringLiteral("--homedir"), m_folder->path(), QStringLiteral("--status-fd"),
                      QStringLiteral("1"), QStringLiteral("--keyring"), m_keyring, m_folder->filePath(kSignatureFile),
                      m_folder->filePath(kArchiveFile)});
}

bool ArchiveVerifier::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile file(m_folder->filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

void ArchiveVerifier::gpgvFinished(int exitCode, bool normalExit)
{
    const QByteArray status = m_process->readAllStandardOutput();
    const bool valid = normalExit && exitCode == 0
        && (status.startsWith("[GNUPG:] VALIDSIG ") || status.contains("\n[GNUPG:] VALIDSIG "));
    if (valid) {
        finish(true, QString());
        return;
    }
    const QString detail = QString::fromLocal8Bit(m_process->readAllStandardError()).simplified().left(300);
    finish(false, QStringLiteral("the signature does not verify against %1 (gpgv exit %2: %3)")
                      .arg(m_keyring)
                      .arg(normalExit ? exitCode : -1)
                      .arg(detail));
}

void ArchiveVerifier::finish(bool verified, const QString &reason)
{
    if (m_done)
        return;
    m_done = true;
    m_folder.reset();
    emit finished(verified, reason);
}
