/*
 * Finds the desktop's mailto handler by running xdg-mime. It opens a mailto address only when such
 * a handler is configured, first through Qt's desktop services and, if that fails, by starting
 * xdg-open detached.
 */
#include "bridge/DesktopMailHandler.h"

#include "bridge/BridgeLog.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
const int kQueryTimeoutMs = 3000;
}

QString DesktopMailHandler::configuredHandler()
{
    // Without xdg-mime on the PATH no handler can be named, so the address is never handed on.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return QString();
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/mailto")});
    // A query that runs past three seconds is killed, given one more second to be reaped, and
    // counts as no handler.
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return QString();
    // Trimming drops the newline that ends the printed desktop entry name.
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

bool DesktopMailHandler::open(const QUrl &address)
{
    if (address.scheme() != QLatin1String("mailto"))
        return false;
    const QString handler = configuredHandler();
    if (handler.isEmpty()) {
        qCDebug(bridgeLog) << "no mail program is set up for mailto: addresses";
        return false;
    }
    qCDebug(bridgeLog) << "mail goes to" << handler;
    if (QDesktopServices::openUrl(address))
        return true;
    // A platform without desktop services (a bare X server): xdg-open
    // itself, which is what those services would start.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {address.toString(QUrl::FullyEncoded)});
}
