/*
 * Forwards the four account slots to the AccountSlots it was given. When that pointer is null, the
 * slots do nothing or return empty strings. Deletion by deleteLater is refused by swallowing
 * DeferredDelete events.
 */
#include "bridge/ServerPageObject.h"

#include "bridge/AccountSlots.h"

#include <QEvent>

ServerPageObject::ServerPageObject(AccountSlots *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
}

bool ServerPageObject::event(QEvent *event)
{
    // Returning true marks the event handled, so a page's deleteLater never deletes the object;
    // only a direct delete does.
    if (event->type() == QEvent::DeferredDelete)
        return true;
    return QObject::event(event);
}

void ServerPageObject::loginSuccess(const QString &userID, const QString &userName, const QString &accessToken,
                                    const QString &reflashToken)
{
    if (m_window)
        m_window->loginSuccess(userID, userName, accessToken, reflashToken);
}

QString ServerPageObject::getUserID()
{
    return m_window ? m_window->getUserID() : QString();
}

QString ServerPageObject::getUserName()
{
    return m_window ? m_window->getUserName() : QString();
}

QString ServerPageObject::geturls()
{
    return m_window ? m_window->geturls() : QString();
}
