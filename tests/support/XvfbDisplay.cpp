/*
 * Starts an Xvfb server on a display number it chooses itself and points this process's
 * environment at it. start() reads the number from the server's stdout until a full line arrives.
 * It then sets DISPLAY, unsets QT_QPA_PLATFORM and, when XDG_RUNTIME_DIR is absent, creates an
 * owner-only folder under the temp path for it. stop() and the destructor end the server.
 */
#include "XvfbDisplay.h"

#include "ChildProcess.h"

#include <QDebug>
#include <QDir>
#include <QFile>

XvfbDisplay::XvfbDisplay(const QSize &screen)
    : m_screen(screen)
{
}

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::start()
{
    const QString geometry = QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height());
    // -displayfd 1: the server picks a free display and prints its number.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), geometry, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000))
        return false;
    QByteArray number;
    // The number can arrive in pieces, so reading stops only at the newline; 10 s without output
    // fails with the server's stderr logged.
    while (!number.contains('\n')) {
        if (!m_server.waitForReadyRead(10000)) {
            qWarning() << "Xvfb did not report a display:" << m_server.readAllStandardError();
            return false;
        }
        number += m_server.readAllStandardOutput();
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", m_display.toLatin1());
    qunsetenv("QT_QPA_PLATFORM");
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::tempPath() + QStringLiteral("/swcenter-test-runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    return true;
}

void XvfbDisplay::stop()
{
    stopChildProcess(m_server);
}

QString XvfbDisplay::display() const
{
    return m_display;
}
