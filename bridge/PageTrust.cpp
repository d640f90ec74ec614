/*
 * Sorts an address into program, server or foreign, testing for a program page first and calling
 * anything that matches neither foreign. Program pages are decided on canonical file paths. Server
 * pages are decided on scheme, host (case ignored) and effective port against serverBaseUrl.
 */
#include "bridge/PageTrust.h"

#include "base/Globals.h"

#include <QFileInfo>
#include <QUrl>
#include <QWebFrame>

namespace {

bool isWeb(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

PageTrust::Level PageTrust::of(const QUrl &url)
{
    if (isProgramPage(url))
        return Level::Program;
    if (isServerPage(url))
        return Level::Server;
    return Level::Foreign;
}

QString PageTrust::canonicalPagePath(const QString &localFile)
{
    // A page that does not exist cannot be shown; resolving links of one
    // that does keeps a link inside html/ from pointing elsewhere.
    const QFileInfo page(localFile);
    return page.exists() ? page.canonicalFilePath() : QString();
}

bool PageTrust::isProgramPage(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    // The trailing slash in the prefix test keeps a sibling such as html2/ from matching. An empty
    // path on either side, from a file that does not exist, means no program page.
    const QString pages = QFileInfo(programDir() + QStringLiteral("/html")).canonicalFilePath();
    const QString page = canonicalPagePath(url.toLocalFile());
    return !pages.isEmpty() && !page.isEmpty() && page.startsWith(pages + QLatin1Char('/'));
}

bool PageTrust::isServerPage(const QUrl &url)
{
    const QUrl server(serverBaseUrl);
    return isWeb(url) && isWeb(server) && url.scheme() == server.scheme()
        && url.host().compare(server.host(), Qt::CaseInsensitive) == 0 && portOf(url) == portOf(server);
}

bool PageTrust::isProgramFrame(const QWebFrame *frame)
{
    return frame && isProgramPage(frame->url());
}
