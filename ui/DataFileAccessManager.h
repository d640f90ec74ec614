#pragma once

#include <QNetworkAccessManager>

class QWebPage;

// The pages live in the program directory and name the package icons as
// "../data/images/<package>/icon", beside their own folder. When the
// user's files live in a data folder of their own (app/UserDataFolder.h),
// this manager serves every file: URL below "<program dir>/data/" from
// "<data folder>/data/" instead, so the pages show the user's icons
// without knowing where they are. Other requests pass unchanged.
class DataFileAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // Gives the page a manager of this kind (owned by the page).
    static void install(QWebPage *page);

    // The file URL a request for url is served from.
    static QUrl servedUrl(const QUrl &url);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;
};
