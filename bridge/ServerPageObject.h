#pragma once

#include <QObject>
#include <QString>

class AccountSlots;

// The window object `Orb` of the publishing server's pages (login,
// registration, the user's page). Those pages come over the network, so
// they reach only the account slots they need; every other slot of the
// program pages' `Orb` stays out of their reach. Each slot hands on to that `Orb`;
// the window owns this object.
// (QtWebKit also shows such pages QObject's deleteLater() and its signals;
// the first is ignored, the others do nothing here.)
class ServerPageObject final : public QObject
{
    Q_OBJECT

public:
    ServerPageObject(AccountSlots *window, QObject *parent);

    // A page can reach QObject's own slots too: a deleteLater() from the
    // page is ignored, so the object lives as long as the window.
    bool event(QEvent *event) override;

public slots:
    void loginSuccess(const QString &userID, const QString &userName, const QString &accessToken,
                      const QString &reflashToken);
    QString getUserID();
    QString getUserName();
    QString geturls();

private:
    AccountSlots *m_window;
};
