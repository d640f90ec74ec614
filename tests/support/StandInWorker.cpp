/*
 * Sets up a temporary program directory whose apt-get-bash.py is stand_in_worker.py, and talks to
 * that script through files in the folder. It reads received.log, token and worker.pid, and writes
 * responses.json and the noisy marker. Datagrams go to the loopback port chosen at construction.
 * The wait methods poll these files every 10 ms with QTest::qWait, so events keep running
 * meanwhile.
 */
#include "StandInWorker.h"

#include "base/Globals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
    // A port of 0 means no loopback port could be bound, and that also makes the fixture invalid.
    m_valid = m_dir.isValid() && m_port != 0
        && QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/tests/support/stand_in_worker.py"), script);
    if (!m_valid)
        return;
    // The pages a test already shows stay program pages: the new program
    // directory takes over the pages folder of the one it replaces.
    const QString pages = programDir() + QStringLiteral("/html");
    // The link is made only when the current program directory has an html folder.
    if (QFileInfo(pages).isDir())
        QFile::link(pages, m_dir.filePath(QStringLiteral("html")));
    setProgramDir(m_dir.path());
}

StandInWorker::~StandInWorker()
{
    // programDir() is left empty, not set back to the folder it had before.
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
    // The text ends in a line break, so split leaves an empty last item: "a\nb\n" gives a, b and
    // "", and a and b are kept. A missing file gives no lines.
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
    // Turning it off succeeds when the marker is absent or was removed.
    return noisy ? marker.open(QIODevice::WriteOnly) : (!marker.exists() || marker.remove());
}

void StandInWorker::send(const QByteArray &datagram) const
{
    QElapsedTimer timer;
    timer.start();
    // Waits up to 5 s for the token; after that the datagram is sent with whatever token()
    // returns.
    while (token().isEmpty() && timer.elapsed() < 5000)
        QTest::qWait(10);
    // The manager reads up to the first zero byte: the token goes before it.
    QByteArray bytes = datagram;
    const int zero = bytes.indexOf('\0');
    // "ab\0cd" becomes "ab;T\0cd" for token T; with no zero byte, ";T" goes at the end.
    bytes.insert(zero < 0 ? bytes.size() : zero, ';' + token());
    sendRaw(bytes);
}

void StandInWorker::sendRaw(const QByteArray &bytes) const
{
    QUdpSocket socket;
    socket.writeDatagram(bytes, QHostAddress::LocalHost, m_port);
}

QByteArray StandInWorker::token() const
{
    return fileBeside(QStringLiteral("token"));
}

qint64 StandInWorker::pid() const
{
    return fileBeside(QStringLiteral("worker.pid")).toLongLong();
}

bool StandInWorker::waitForNewWorker(qint64 oldPid, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    // A pid of 0 means the new worker has not written its id yet.
    while (pid() == 0 || pid() == oldPid) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

QByteArray StandInWorker::fileBeside(const QString &name) const
{
    QFile file(m_dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 StandInWorker::freeUdpPort()
{
    QUdpSocket probe;
    // Port 0 lets the system pick a free port; 0 is returned when binding fails.
    if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.localPort();
}
