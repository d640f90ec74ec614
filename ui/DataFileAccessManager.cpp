/*
 * Redirects page requests for files under the program's data folder to the user's data folder.
 * install() gives a page this manager. createRequest() runs every request through servedUrl() and
 * hands the result, changed or not, to the base manager.
 */
#include "ui/DataFileAccessManager.h"

#include "base/Globals.h"

#include <QDir>
#include <QNetworkRequest>
#include <QWebPage>

void DataFileAccessManager::install(QWebPage *page)
{
    page->setNetworkAccessManager(new DataFileAccessManager(page));
}

QUrl DataFileAccessManager::servedUrl(const QUrl &url)
{
    const QString data = QDir::cleanPath(dataDir());
    const QString program = QDir::cleanPath(programDir());
    // Non-file URLs, and setups where the data folder is the program folder, pass unchanged.
    if (!url.isLocalFile() || data == program)
        return url;
    const QString prefix = program + QStringLiteral("/data/");
    const QString file = QDir::cleanPath(url.toLocalFile());
    // The trailing '/' keeps "<program>/data" itself and siblings such as "<program>/dataset" from
    // matching.
    if (!file.startsWith(prefix))
        return url;
    // "<program>/data/images/vim/icon" becomes "<data>/data/images/vim/icon".
    QUrl served = QUrl::fromLocalFile(data + QStringLiteral("/data/") + file.mid(prefix.size()));
    // fromLocalFile builds no query or fragment, so both are copied from the request.
    served.setQuery(url.query());
    served.setFragment(url.fragment());
    return served;
}

QNetworkReply *DataFileAccessManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                    QIODevice *outgoingData)
{
    const QUrl served = servedUrl(request.url());
    if (served == request.url())
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    QNetworkRequest moved(request);
    moved.setUrl(served);
    return QNetworkAccessManager::createRequest(operation, moved, outgoingData);
}
