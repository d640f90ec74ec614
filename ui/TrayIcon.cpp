/*
 * Creates the tray icon once, either when the followed view first finishes loading or when the
 * fallback timer fires. After that it swaps the icon for the upgrade state and turns menu clicks
 * and icon clicks into signals.
 */
#include "ui/TrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QWebView>

namespace {

const int kTrayFallbackMs = 6000;

}

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent)
{
    // The timer is single-shot, so it calls create at most once per start.
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &TrayIcon::create);
}

TrayIcon::~TrayIcon()
{
    // m_menu is a QPointer, so if the window has already deleted the menu, this delete receives
    // null and does nothing.
    delete m_icon;
    delete m_menu;
}

void TrayIcon::followFirstPage(QWebView *view)
{
    m_view = view;
    connect(view, &QWebView::loadFinished, this, &TrayIcon::create);
    connect(view, &QWebView::loadStarted, this, &TrayIcon::loadStarted);
}

QSystemTrayIcon *TrayIcon::icon() const
{
    return m_icon;
}

void TrayIcon::loadStarted()
{
    // Only the first load start before the icon exists starts the timer; a running timer is not
    // restarted, so later loads do not push the fallback back.
    if (!m_icon && !m_fallback.isActive())
        m_fallback.start(kTrayFallbackMs);
}

void TrayIcon::create()
{
    // Both view connections are cut on the first call, so later page loads never call create
    // again.
    if (m_view) {
        disconnect(m_view, &QWebView::loadFinished, this, &TrayIcon::create);
        disconnect(m_view, &QWebView::loadStarted, this, &TrayIcon::loadStarted);
    }
    m_fallback.stop();
    // The early return keeps a second call, for example from the timer after a load finished, from
    // making a second icon.
    if (m_icon)
        return;
    m_icon = new QSystemTrayIcon(QIcon(QStringLiteral(":/img/systemtray.png")));
    // Without a view the menu has no parent, and the destructor deletes it.
    m_menu = new QMenu(m_view ? m_view->window() : nullptr);
    m_menu->addAction(QIcon(QStringLiteral(":/img/setting_other.png")), tr("设置(&S)"), this,
                      &TrayIcon::settingsRequested);
    m_menu->addAction(QIcon(QStringLiteral(":/img/hide.png")), tr("最小化(&M)"), this,
                      &TrayIcon::hideRequested);
    m_menu->addAction(QIcon(QStringLiteral(":/img/show.png")), tr("显示(&V)"), this,
                      &TrayIcon::showRequested);
    m_menu->addAction(QIcon(QStringLiteral(":/img/quit.png")), tr("退出(&Q)"), this,
                      &TrayIcon::quitRequested);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    m_icon->setVisible(true);
}

void TrayIcon::showUpgradeHint(bool update)
{
    // Before the icon exists, the hint is dropped and hintShown is not emitted.
    if (!m_icon)
        return;
    if (update) {
        m_icon->setIcon(QIcon(QStringLiteral(":/img/systemtray_update.png")));
        m_icon->setToolTip(tr("存在可升级软件"));
    } else {
        m_icon->setIcon(QIcon(QStringLiteral(":/img/systemtray.png")));
        // The upgrade hint would otherwise outlive the upgrades.
        m_icon->setToolTip(tr("软件中心"));
    }
    emit hintShown();
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a single click or a double click emits clicked; context-menu and middle clicks do not.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        emit clicked();
}
