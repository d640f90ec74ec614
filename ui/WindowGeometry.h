#pragma once

#include "ui/TitleBarLayout.h"

#include <QObject>
#include <QPoint>
#include <QSize>

class QMainWindow;
class QPushButton;
class QScreen;

namespace Ui {
class MainWindow;
}

// The main window's size and place: the normal size for the desktop's
// width, maximise and restore through the "max" button, dragging the
// frameless window, minimising to the tray, and the header's widgets placed
// for the width on every resize. It watches the window's own events.
class WindowGeometry : public QObject
{
    Q_OBJECT

public:
    WindowGeometry(QMainWindow *window, Ui::MainWindow &form);

    QSize normalSize() const;

signals:
    // A left press on the window itself (not on a child that takes it).
    void pressed();
    // The window has a new size and its header is in place.
    void resized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createTitleBarLayout(const Ui::MainWindow &form);
    void watchDesktopWidth();
    void adaptToDesktopWidth();
    void updateMaxButtonState();
    void toggleMaximised();
    void centreOnScreen();
    void startDrag(const QPoint &globalPos);
    void dragTo(const QPoint &globalPos);
    // Property selectors are evaluated only when a style sheet is applied.
    void restyle();
    bool windowStateChanged();

    QMainWindow *m_window;
    QPushButton *m_maxButton;
    TitleBarLayout m_titleBar;
    QPoint m_dragOffset;
    QPoint m_moveOffset;
    bool m_dragging = false;
    int m_normalWidth = 919;
    int m_normalHeight = 660;
    int m_lastDesktopWidth = 0;
};
