#include "ui/WindowGeometry.h"
#include "ui_MainWindow.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>

namespace {

const int kNarrowWidth = 780;
const int kNarrowHeight = 550;
const int kWideWidth = 919;
const int kWideHeight = 660;
const int kWideDesktop = 1024;

}

WindowGeometry::WindowGeometry(QMainWindow *window, Ui::MainWindow &form)
    : QObject(window)
    , m_window(window)
    , m_maxButton(form.max)
{
    createTitleBarLayout(form);
    watchDesktopWidth();
    connect(m_maxButton, &QPushButton::clicked, this, &WindowGeometry::toggleMaximised);
    window->installEventFilter(this);
}

QSize WindowGeometry::normalSize() const
{
    return QSize(m_normalWidth, m_normalHeight);
}

bool WindowGeometry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            startDrag(static_cast<QMouseEvent *>(event)->globalPos());
        break;
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton && m_dragging)
            dragTo(static_cast<QMouseEvent *>(event)->globalPos());
        break;
    case QEvent::Resize:
        m_titleBar.apply(m_window->width());
        emit resized();
        updateMaxButtonState();
        break;
    case QEvent::Show:
        adaptToDesktopWidth();
        break;
    case QEvent::WindowStateChange:
        return windowStateChanged();
    default:
        break;
    }
    return false;
}

void WindowGeometry::startDrag(const QPoint &globalPos)
{
    emit pressed();
    m_dragging = true;
    m_dragOffset = globalPos - m_window->pos();
}

void WindowGeometry::dragTo(const QPoint &globalPos)
{
    // An implausible offset (a press seen before the window was placed)
    // would throw the window off screen; keep the previous one then.
    if (qAbs(m_dragOffset.x()) <= 3999 && qAbs(m_dragOffset.y()) <= 3999)
        m_moveOffset = m_dragOffset;
    m_window->move(globalPos - m_moveOffset);
}

// Minimising sends the window to the tray; the window manager's maximise
// goes through the "max" button, which keeps the button's state. Returns
// whether the event is used up.
bool WindowGeometry::windowStateChanged()
{
    if (m_window->windowState() & Qt::WindowMinimized) {
        m_window->hide();
    } else if (m_window->windowState() & Qt::WindowMaximized) {
        m_maxButton->click();
        return true;
    }
    return false;
}

// The desktop's width decides the normal size; it is checked when the window
// is shown and whenever the primary screen or its geometry changes.
void WindowGeometry::watchDesktopWidth()
{
    auto followScreen = [this](QScreen *screen) {
        if (screen)
            connect(screen, &QScreen::geometryChanged, this, &WindowGeometry::adaptToDesktopWidth);
    };
    followScreen(QGuiApplication::primaryScreen());
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this, followScreen](QScreen *screen) {
        followScreen(screen);
        adaptToDesktopWidth();
    });
}

void WindowGeometry::adaptToDesktopWidth()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int desktopWidth = screen ? screen->geometry().width() : kWideDesktop;
    if (desktopWidth != m_lastDesktopWidth) {
        m_lastDesktopWidth = desktopWidth;
        if (desktopWidth >= kWideDesktop) {
            m_normalWidth = kWideWidth;
            m_normalHeight = kWideHeight;
        } else {
            m_normalWidth = kNarrowWidth;
            m_normalHeight = kNarrowHeight;
        }
        m_window->resize(m_normalWidth, m_normalHeight);
    }
    if (m_window->width() < kNarrowWidth)
        m_window->resize(kNarrowWidth, kNarrowHeight);
}

// Positions in the header for a window of width W: the window buttons, the
// settings menu, the login group and the keyword box at fixed distances
// from the right edge, the menu entries centred, the counter on "shengji".
void WindowGeometry::createTitleBarLayout(const Ui::MainWindow &f)
{
    m_titleBar.pinToRightEdge(f.close, 30, -1);
    m_titleBar.pinToRightEdge(f.max, 53, -1);
    m_titleBar.pinToRightEdge(f.small, 76, -1);
    m_titleBar.pinToRightEdge(f.about, 99, 0);
    m_titleBar.pinToRightEdge(f.zhuce, 144, -1);
    m_titleBar.pinToRightEdge(f.tuichu, 144, 0);
    m_titleBar.pinToRightEdge(f.l, 154, 2);
    m_titleBar.pinToRightEdge(f.denglu, 194, 0);
    m_titleBar.pinToRightEdge(f.huanying, 274, 3);
    m_titleBar.pinToRightEdge(f.keyword, 206, 35);
    m_titleBar.setCentredRow({f.suoyou, f.shengji, f.xiezai}, 2);
    m_titleBar.followAnchor(f.updateCountShowButton, f.shengji, 50, 5);
}

void WindowGeometry::updateMaxButtonState()
{
    const bool told = m_window->width() > m_normalWidth || m_window->height() > m_normalHeight;
    if (m_maxButton->property("told").toBool() != told || !m_maxButton->property("told").isValid()) {
        m_maxButton->setProperty("told", told);
        restyle();
    }
}

void WindowGeometry::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->geometry();
    m_window->move((desktop.width() - m_window->width()) / 2, (desktop.height() - m_window->height()) / 2);
}

void WindowGeometry::toggleMaximised()
{
    if (m_maxButton->property("told").toBool()) {
        m_window->showNormal();
        m_window->resize(m_normalWidth, m_normalHeight);
        m_maxButton->setProperty("told", false);
        centreOnScreen();
        m_maxButton->setToolTip(tr("最大化"));
    } else {
        m_window->showMaximized();
        m_maxButton->setProperty("told", true);
        m_maxButton->setToolTip(tr("还原"));
    }
    restyle();
}

void WindowGeometry::restyle()
{
    m_window->setStyleSheet(m_window->styleSheet());
}
