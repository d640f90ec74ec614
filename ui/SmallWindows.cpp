/*
 * Owns three helpers around the main window: the small task dialog, the feedback dialog, and the
 * clipboard menu for comment boxes. The constructor builds the task dialog and the comment menu at
 * once, while the feedback dialog is built on its first open. The task dialog's web view is handed
 * to the page caller, which can then run scripts in it, and both dialogs get the same page object
 * for script calls back into Qt. The comment menu comes from a hidden QMyEdit whose actions are
 * rewired to Orb, and commentMenuPage tells Orb which page asked for it.
 */
#include "ui/SmallWindows.h"

#include "base/Globals.h"
#include "bridge/Orb.h"
#include "bridge/QTCallJS.h"
#include "ui/FeedbackDialog.h"
#include "ui/QMyEdit.h"
#include "ui/aptTaskDialog.h"

#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QUrl>
#include <QWebView>

SmallWindows::SmallWindows(const Parts &parts)
    : QObject(parts.window)
    , m_parts(parts)
{
    createSmallTaskWindow();
    createCommentMenu();
    connect(m_parts.feedbackAction, &QAction::triggered, this, &SmallWindows::openFeedbackDialog);
}

aptTaskDialog *SmallWindows::smallTaskWindow() const
{
    return m_smallTaskWindow;
}

FeedbackDialog *SmallWindows::feedbackDialog() const
{
    return m_feedbackDialog;
}

// ---- the small task window ----------------------------------------------

void SmallWindows::createSmallTaskWindow()
{
    m_smallTaskWindow = new aptTaskDialog(m_parts.window);
    m_parts.pageCaller->setWebViews(m_parts.mainView, m_smallTaskWindow->webView());
    // The runner holds a QPointer rather than a raw pointer, so a script sent after the task
    // dialog is destroyed is dropped instead of reaching a dangling object.
    m_parts.pageCaller->setTaskScriptRunner([window = QPointer<aptTaskDialog>(m_smallTaskWindow)](const QString &script) {
        if (window)
            window->runPageScript(script);
    });
    // The task window starts hidden; toggleSmallTaskWindow is what first shows it.
    m_smallTaskWindow->hide();
    m_smallTaskWindow->setJSCallQT(m_parts.pageObject);
}

void SmallWindows::toggleSmallTaskWindow()
{
    // The window is placed again before each toggle, so it follows the main window's current size
    // rather than the size it had when created.
    placeSmallTaskWindow();
    m_smallTaskWindow->setVisible(!m_smallTaskWindow->isVisible());
}

void SmallWindows::placeSmallTaskWindow()
{
    const QMainWindow *window = m_parts.window;
    // For example, a 1000×700 window, a 300×200 task window and a 30-pixel status bar put its
    // top-left corner at (700, 470).
    m_smallTaskWindow->move(window->width() - m_smallTaskWindow->width(),
                            window->height() - m_smallTaskWindow->height() - m_parts.statusBar->height());
}

void SmallWindows::hideSmallTaskWindow()
{
    m_smallTaskWindow->hide();
}

// ---- the feedback dialog ------------------------------------------------

void SmallWindows::createFeedbackDialog()
{
    // Made when first asked for: few sessions send feedback, and the dialog
    // holds a web page of its own and a background image of 470 KB.
    if (m_feedbackDialog)
        return;
    m_feedbackDialog = new FeedbackDialog(m_parts.window);
    m_feedbackDialog->setModal(true);
    m_feedbackDialog->setJSCallQT(m_parts.pageObject);
    m_feedbackDialog->setOrb(m_parts.orb);
    m_feedbackDialog->hide();
}

void SmallWindows::openFeedbackDialog()
{
    createFeedbackDialog();
    const QMainWindow *window = m_parts.window;
    // Modality is set again on every open, not only at creation.
    m_feedbackDialog->setModal(true);
    // This centres the dialog on the window; for example, an 800×600 window and a 400×300 dialog
    // give (200, 150).
    m_feedbackDialog->move((window->width() - m_feedbackDialog->width()) / 2,
                           (window->height() - m_feedbackDialog->height()) / 2);
    // The page is loaded again on each open, so the form starts from the file and not from what
    // was typed last time.
    m_feedbackDialog->webView()->load(QUrl::fromLocalFile(programDir() + QStringLiteral("/html/feedback.html")));
    m_feedbackDialog->show();
}

void SmallWindows::closeFeedbackDialog()
{
    if (m_feedbackDialog)
        m_feedbackDialog->hide();
}

// ---- the comment box's clipboard menu ------------------------------------

void SmallWindows::createCommentMenu()
{
    // Only the edit's menu is used; the edit itself is never shown.
    m_commentEdit = new QMyEdit(m_parts.window);
    m_commentEdit->hide();
    // Each action's existing triggered connections are cut first, so a click runs only the Orb
    // handler connected below.
    const QList<QAction *> actions = m_commentEdit->menu()->actions();
    for (QAction *action : actions)
        disconnect(action, &QAction::triggered, nullptr, nullptr);
    // The actions are taken by position as copy, paste and cut. A menu with fewer than three
    // actions keeps them all disconnected.
    if (actions.size() >= 3) {
        connect(actions[0], &QAction::triggered, m_parts.orb, &Orb::commentCopy);
        connect(actions[1], &QAction::triggered, m_parts.orb, &Orb::commentPaste);
        connect(actions[2], &QAction::triggered, m_parts.orb, &Orb::commentCut);
    }
}

void SmallWindows::popCommentMenu()
{
    m_commentEdit->menu()->popup(QCursor::pos());
}

QWebView *SmallWindows::commentMenuPage() const
{
    // The feedback dialog is modal inside the window: while it shows, only
    // its page can have asked for the menu.
    if (m_feedbackDialog && m_feedbackDialog->isVisible())
        return m_feedbackDialog->webView();
    return m_parts.mainView;
}
