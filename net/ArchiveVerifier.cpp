/*
 * Checks an archive against a detached signature by writing both into a fresh temporary folder
 * under the work directory and running gpgv on them with only the configured keyring. verify()
 * starts the process. When gpgv finishes or fails to start, control passes to gpgvFinished() or
 * finish(), and refusalOf() turns gpgv's exit and status lines into a refusal text or an empty
 * one. finish() removes the temporary folder and emits finished() at most once per object, since
 * m_done is never cleared.
 */
#include "net/ArchiveVerifier.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {
const QString kArchiveFile = QStringLiteral("archive");
const QString kSignatureFile = QStringLiteral("archive.sig");

// Status keywords of a signature that must not be taken, whatever else
// gpgv says about the file: a good signature next to one of these proves
// nothing about who vouches for the archive now.
const struct
{
    const char *keyword;
    const char *meaning;
} kRefusingStatus[] = {
    {"BADSIG", "a signature that does not match the archive"},
    {"ERRSIG", "a signature that cannot be checked (unknown key or algorithm)"},
    {"REVKEYSIG", "a signature by a revoked key"},
    {"EXPKEYSIG", "a signature by an expired key"},
    {"EXPSIG", "an expired signature"},
};

// The keywords of gpgv's status lines ("[GNUPG:] KEYWORD ...").
QList<QByteArray> statusKeywords(const QByteArray &status)
{
    QList<QByteArray> keywords;
    for (const QByteArray &line : status.split('\n')) {
        // simplified() trims the line and squeezes its blanks, so a trailing \r or a doubled space
        // still yields clean words: "[GNUPG:] GOODSIG ..." gives "GOODSIG", and a line without the
        // prefix is skipped.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words.at(0) == "[GNUPG:]")
            keywords.append(words.at(1));
    }
    return keywords;
}
}

ArchiveVerifier::ArchiveVerifier(const QString &keyring, const QString &workDirectory, QObject *parent)
    : QObject(parent)
    , m_keyring(keyring)
    , m_workDirectory(workDirectory)
{
}

ArchiveVerifier::~ArchiveVerifier()
{
    // The process is disconnected first so that killing it cannot call back into an object being
    // destroyed, and the wait is bounded to one second.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void ArchiveVerifier::verify(const QByteArray &archive, const QByteArray &signature)
{
    // The XXXXXX is replaced with random characters so runs do not share a folder; assigning a new
    // folder drops, and so removes, any earlier one.
    m_folder = std::make_unique<QTemporaryDir>(m_workDirectory + QStringLiteral("/.verify-XXXXXX"));
    if (!m_folder->isValid() || !writeFile(kArchiveFile, archive) || !writeFile(kSignatureFile, signature)) {
        finish(false, QStringLiteral("cannot write the archive for its check in %1").arg(m_workDirectory));
        return;
    }
    m_process = new QProcess(this);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) { gpgvFinished(code, status == QProcess::NormalExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that fails to start emits no finished(), so only that error ends the check
        // here; a run that does end is handled by gpgvFinished().
        if (error == QProcess::FailedToStart)
            finish(false, QStringLiteral("gpgv cannot be started: %1").arg(m_process->errorString()));
    });
    // After timeoutMs the process is killed, and its finished() then reports a crash exit, which
    // refusalOf() refuses unless a refusing keyword came first. The timer is tied to m_process, so
    // it goes away with it.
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
    // A short write or a failed flush counts as failure, so gpgv never checks a truncated archive.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QString ArchiveVerifier::refusalOf(bool normalExit, int exitCode, const QByteArray &status)
{
    const QList<QByteArray> keywords = statusKeywords(status);
    // Refusing keywords win over everything, even exit status 0 with GOODSIG: status lines with
    // both GOODSIG and EXPKEYSIG give the expired-key refusal. The table order decides which
    // keyword is named when several appear.
    for (const auto &refusing : kRefusingStatus) {
        if (keywords.contains(refusing.keyword))
            return QStringLiteral("the signature file holds %1 (%2)")
                .arg(QLatin1String(refusing.meaning), QLatin1String(refusing.keyword));
    }
    if (!normalExit)
        return QStringLiteral("gpgv did not end normally");
    if (exitCode != 0)
        return QStringLiteral("gpgv ended with exit status %1").arg(exitCode);
    // Both keywords must appear; either one alone still refuses.
    if (!keywords.contains("GOODSIG") || !keywords.contains("VALIDSIG"))
        return QStringLiteral("gpgv reported no good signature by a key of the keyring");
    return QString();
}

void ArchiveVerifier::gpgvFinished(int exitCode, bool normalExit)
{
    // Standard output holds the status lines because gpgv was given --status-fd 1.
    const QString refusal = refusalOf(normalExit, exitCode, m_process->readAllStandardOutput());
    if (refusal.isEmpty()) {
        finish(true, QString());
        return;
    }
    // Standard error enters the message only on refusal, squeezed to one line and cut to 300
    // characters.
    const QString detail = QString::fromLocal8Bit(m_process->readAllStandardError()).simplified().left(300);
    finish(false, QStringLiteral("the signature does not verify against %1: %2 (gpgv: %3)")
                      .arg(m_keyring, refusal, detail));
}

void ArchiveVerifier::finish(bool verified, const QString &reason)
{
    if (m_done)
        return;
    // Set before the signal, so a receiver that calls back into this object cannot cause a second
    // emit; resetting m_folder deletes the temporary files.
    m_done = true;
    m_folder.reset();
    emit finished(verified, reason);
}
