#pragma once

#include <QObject>

class aptTaskDialog;
class FeedbackDialog;
class JSCallQT;
class Orb;
class QAction;
class QMainWindow;
class QMyEdit;
class QStatusBar;
class QTCallJS;
class QWebView;

// The main window's small windows: the small task window in its
// bottom-right corner, the feedback dialog of the settings menu, and the
// clipboard menu the comment boxes of the pages pop up.
class SmallWindows : public QObject
{
    Q_OBJECT

public:
    struct Parts {
        QMainWindow *window = nullptr;
        QStatusBar *statusBar = nullptr;
        QWebView *mainView = nullptr;
        QTCallJS *pageCaller = nullptr;
        JSCallQT *pageObject = nullptr;
        Orb *orb = nullptr;
        QAction *feedbackAction = nullptr;
    };

    explicit SmallWindows(const Parts &parts);

    aptTaskDialog *smallTaskWindow() const;
    // Null until the dialog was first opened.
    FeedbackDialog *feedbackDialog() const;
    // The page that asked for the comment menu.
    QWebView *commentMenuPage() const;

public slots:
    // The task button: shows the small task window in its corner, or hides it.
    void toggleSmallTaskWindow();
    // Bottom-right corner of the window, just above the status bar.
    void placeSmallTaskWindow();
    void hideSmallTaskWindow();
    void openFeedbackDialog();
    void closeFeedbackDialog();
    void popCommentMenu();

private:
    void createSmallTaskWindow();
    void createFeedbackDialog();
    void createCommentMenu();

    const Parts m_parts;
    aptTaskDialog *m_smallTaskWindow = nullptr;
    FeedbackDialog *m_feedbackDialog = nullptr;
    QMyEdit *m_commentEdit = nullptr;
};
