/*
 * Runs publishing_server.py as a child and talks to it over its standard streams. The first output
 * line reports the two ports, each command is a line on its input, and every output line is kept
 * in m_lines until clearLog(). requests() and uploads() filter that log, so they see everything
 * since the last clear.
 */
#include "PublishingServer.h"

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

PublishingServer::PublishingServer() = default;

PublishingServer::~PublishingServer()
{
    stop();
}

void PublishingServer::setTls(const QString &certificateFile, const QString &keyFile)
{
    m_certificateFile = certificateFile;
    m_keyFile = keyFile;
}

bool PublishingServer::start()
{
    QStringList arguments{QStringLiteral(SWC_TEST_SUPPORT_DIR "/publishing_server.py")};
    if (!m_certificateFile.isEmpty())
        arguments << QStringLiteral("--tls") << m_certificateFile << m_keyFile;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(10000))
        return false;
    // Expects a line like PORTS 41234 41235; any other shape, or a port that does not parse to a
    // nonzero number, makes start() fail.
    const QList<QByteArray> first = m_process.readLine().trimmed().split(' ');
    if (first.size() != 3 || first.at(0) != "PORTS")
        return false;
    m_httpPort = quint16(first.at(1).toUInt());
    m_probePort = quint16(first.at(2).toUInt());
    return m_httpPort != 0 && m_probePort != 0;
}

void PublishingServer::stop()
{
    if (m_process.state() == QProcess::Running) {
        // Asks the script to quit and gives it 3 s, then stopChildProcess() handles whatever is
        // still running.
        m_process.write("quit\n");
        m_process.waitForFinished(3000);
    }
    stopChildProcess(m_process);
}

quint16 PublishingServer::httpPort() const
{
    return m_httpPort;
}

quint16 PublishingServer::probePort() const
{
    return m_probePort;
}

QString PublishingServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_certificateFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(m_httpPort);
}

bool PublishingServer::setMode(const QString &route, const QString &mode)
{
    return command(QStringLiteral("mode %1 %2").arg(route, mode));
}

bool PublishingServer::serveFile(const QString &route, const QString &path)
{
    return command(QStringLiteral("file %1 %2").arg(route, path));
}

bool PublishingServer::serveBody(const QString &route, const QString &text)
{
    return command(QStringLiteral("body %1 %2").arg(route, text));
}

bool PublishingServer::setProbe(const QString &behaviour)
{
    return command(QStringLiteral("probe %1").arg(behaviour));
}

void PublishingServer::readOutput()
{
    while (m_process.canReadLine())
        m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
}

bool PublishingServer::command(const QString &line)
{
    readOutput();
    // The log keeps earlier acknowledgements, so success means one more ok line than before, not
    // an ok at the end.
    const int before = m_lines.count(QStringLiteral("ok"));
    m_process.write(line.toUtf8() + '\n');
    QElapsedTimer timer;
    timer.start();
    // Polls in 100 ms steps for up to 5 s.
    while (timer.elapsed() < 5000) {
        m_process.waitForReadyRead(100);
        readOutput();
        if (m_lines.count(QStringLiteral("ok")) > before)
            return true;
    }
    return false;
}

QStringList PublishingServer::requests()
{
    // Output arrives while the test runs its own event loop; take it in.
    m_process.waitForReadyRead(0);
    readOutput();
    QStringList found;
    for (const QString &line : qAsConst(m_lines))
        if (line.startsWith(QLatin1String("request ")))
            found.append(line.mid(8));
    return found;
}

QList<QList<int>> PublishingServer::uploads()
{
    m_process.waitForReadyRead(0);
    readOutput();
    QList<QList<int>> found;
    for (const QString &line : qAsConst(m_lines)) {
        if (!line.startsWith(QLatin1String("comments ")))
            continue;
        QList<int> ids;
        const QStringList words = line.split(QLatin1Char(' '));
        // A line comments x 1,2,3 gives [1, 2, 3]; the second word is ignored, and a line of any
        // other length still adds an empty list.
        if (words.size() == 3)
            for (const QString &id : words.at(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
                ids.append(id.toInt());
        found.append(ids);
    }
    return found;
}

void PublishingServer::clearLog()
{
    // Output already waiting is read first, so it cannot show up in the log after clearing.
    readOutput();
    m_lines.clear();
}
