/*
 * Sets up a temporary program folder holding the Python worker script as apt-get-bash.py, plus a
 * free localhost UDP port, and makes it the program folder while the object lives. Tests write
 * responses.json and a noisy marker file into that folder and read received.log back line by line.
 * send() delivers one datagram to the chosen port, and the destructor clears the program folder
 * again.
 */
#include "StandInWorker.h"

#include "app/Globals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUdpSocket>

StandInWorker::StandInWorker()
    : m_port(freeUdpPort())
{
    const QString script = m_dir.filePath(QStringLiteral("apt-get-bash.py"));
    // Valid only if the folder exists, a port was found and the script was copied; otherwise the
    // program folder is left unchanged.
    m_valid = m_dir.isValid() && m_port != 0
        && QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/tests/tasks/stand_in_worker.py"), script);
    if (m_valid)
        setProgramDir(m_dir.path());
}

StandInWorker::~StandInWorker()
{
    setProgramDir(QString());
}

bool StandInWorker::isValid() const
{
    return m_valid;
}

QString StandInWorker::path() const
{
    return m_dir.path();
}

quint16 StandInWorker::port() const
{
    return m_port;
}

QStringList StandInWorker::received() const
{
    QFile log(m_dir.filePath(QStringLiteral("received.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    // split() leaves one empty string after the trailing newline; removing it makes an empty log
    // give zero lines.
    lines.removeLast();   // after the last line break
    return lines;
}

bool StandInWorker::waitForLines(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (received().size() < count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool StandInWorker::setResponses(const QMap<QString, QStringList> &responses) const
{
    QJsonObject object;
    for (auto it = responses.constBegin(); it != responses.constEnd(); ++it)
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    QFile file(m_dir.filePath(QStringLiteral("responses.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(object).toJson()) > 0;
}

bool StandInWorker::setNoisy(bool noisy) const
{
    QFile marker(m_dir.filePath(QStringLiteral("noisy")));
    return noisy ? marker.open(QIODevice::WriteOnly) : (!marker.exists() || marker.remove());
}

void StandInWorker::send(const QByteArray &datagram) const
{
    QUdpSocket socket;
    socket.writeDatagram(datagram, QHostAddress::LocalHost, m_port);
}

quint16 StandInWorker::freeUdpPort()
{
    // Binding to port 0 lets the system pick a free port; the socket closes on return, so the
    // number is only likely to stay free.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.localPort();
}
