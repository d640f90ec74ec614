#pragma once

#include <QString>

class QUrl;
class QWebView;

// What the pages' `Orb` asks of the window that shows them: navigation,
// the small windows and the login widgets. The window implements it; the
// bridge never sees a widget of the window's header or status bar.
class OrbWindow
{
public:
    virtual ~OrbWindow() = default;

    // The menu entries "suoyou" and "xiezai", as if clicked.
    virtual void showHomePage() = 0;
    virtual void showRemovalPage() = 0;
    // An address the page object has already judged loadable.
    virtual void loadPageAddress(const QUrl &address) = 0;
    // Marks "suoyou" as the selected entry without loading anything.
    virtual void markHomeEntry() = 0;
    virtual void hideSmallTaskWindow() = 0;
    virtual void closeFeedbackDialog() = 0;
    // The login widgets show the user as logged in, then the home page opens.
    virtual void showLoggedIn(const QString &userName) = 0;
    // The comment box's clipboard menu at the cursor, and the page that
    // asked for it (the feedback dialog's while that dialog shows).
    virtual void popCommentMenu() = 0;
    virtual QWebView *commentMenuPage() const = 0;
};
