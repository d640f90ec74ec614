#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

// Checks a downloaded archive against its detached OpenPGP signature with
// gpgv and one keyring that the deployment names; no other key counts (gpgv
// runs with an empty home folder of its own, so no default keyring of the
// user is read). The signature is good only when gpgv ends with 0 and its
// status lines (--status-fd) report GOODSIG and VALIDSIG and none of the
// signatures it saw is bad, unverifiable, expired or by an expired or
// revoked key (see refusalOf). gpgv runs beside the event loop; finished()
// comes once.
class ArchiveVerifier : public QObject
{
    Q_OBJECT

public:
    static const int timeoutMs = 60000;

    // workDirectory: where the archive and its signature are written for
    // gpgv (a temporary folder inside it, removed afterwards).
    ArchiveVerifier(const QString &keyring, const QString &workDirectory, QObject *parent = nullptr);
    ~ArchiveVerifier() override;

    void verify(const QByteArray &archive, const QByteArray &signature);

    // Why gpgv's run does not prove the archive, or an empty text when it
    // does. `status`: what gpgv wrote to its status file descriptor.
    static QString refusalOf(bool normalExit, int exitCode, const QByteArray &status);

signals:
    // reason: why it was refused, empty when verified.
    void finished(bool verified, const QString &reason);

private:
    bool writeFile(const QString &name, const QByteArray &bytes) const;
    void gpgvFinished(int exitCode, bool normalExit);
    void finish(bool verified, const QString &reason);

    QString m_keyring;
    QString m_workDirectory;
    std::unique_ptr<QTemporaryDir> m_folder;
    QProcess *m_process = nullptr;
    bool m_done = false;
};
