#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

class QMenu;
class QWebView;

// The tray icon and its menu. It comes once: with the first page the view
// finished loading, or 6 s after the first load began when none finished
// first. It shows whether upgrades wait and says what the user asked of it;
// the window acts on that.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // The view whose first page brings the icon.
    void followFirstPage(QWebView *view);
    // Null until the icon came.
    QSystemTrayIcon *icon() const;

public slots:
    void create();
    // ":/img/systemtray_update.png" with "存在可升级软件", or the plain icon
    // with "软件中心".
    void showUpgradeHint(bool update);

signals:
    void settingsRequested();
    void hideRequested();
    void showRequested();
    void quitRequested();
    // A click or a double click on the icon.
    void clicked();
    // The icon changed: the pages refresh their buttons.
    void hintShown();

private:
    void loadStarted();
    void activated(QSystemTrayIcon::ActivationReason reason);

    QPointer<QWebView> m_view;
    QSystemTrayIcon *m_icon = nullptr;
    // A child of the view's window, so the window's style sheet applies.
    QPointer<QMenu> m_menu;
    QTimer m_fallback;
};
