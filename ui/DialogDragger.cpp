/*
 * Lets a dialog be moved by dragging it with the left mouse button, and can undo a maximise.
 * install() makes the dragger a child of the dialog, so it dies with it, and registers it as the
 * dialog's event filter. eventFilter() records the grab offset on a left press and moves the
 * dialog while a button is held. It ends the drag on release unless KeepDragAfterRelease is set.
 */
#include "ui/DialogDragger.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

DialogDragger *DialogDragger::install(QWidget *dialog, Options options)
{
    auto *dragger = new DialogDragger(dialog, options);
    dialog->installEventFilter(dragger);
    return dragger;
}

DialogDragger::DialogDragger(QWidget *dialog, Options options)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_options(options)
{
}

bool DialogDragger::eventFilter(QObject *watched, QEvent *event)
{
    // Events of any other watched object pass untouched.
    if (watched != m_dialog)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            // Press at global (500,300) with the dialog at (400,250): the offset is (100,50), and
            // moving to (600,320) puts the dialog at (500,270).
            m_offset = mouse->globalPos() - m_dialog->pos();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Any held button keeps the drag going. A move with no button held is ignored even while
        // m_dragging stays true.
        if (m_dragging && mouse->buttons() != Qt::NoButton)
            m_dialog->move(mouse->globalPos() - m_offset);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (!(m_options & KeepDragAfterRelease))
            m_dragging = false;
        break;
    case QEvent::WindowStateChange:
        if ((m_options & RefuseMaximise) && (m_dialog->windowState() & Qt::WindowMaximized)) {
            // Changing the state again from inside its own change event is
            // not honoured by every window system; do it right after.
            QWidget *dialog = m_dialog;
            QTimer::singleShot(0, dialog, [dialog] { dialog->showNormal(); });
            event->ignore();
            // Returning true consumes the change, so the dialog's own handler never sees the
            // maximised state.
            return true;
        }
        break;
    default:
        break;
    }
    // The dialog still receives its mouse events.
    return false;
}
