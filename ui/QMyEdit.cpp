/*
 * A line edit whose right click opens its own copy, paste and cut menu at the mouse cursor, each
 * entry calling the matching QLineEdit action.
 */
#include "ui/QMyEdit.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>

QMyEdit::QMyEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_menu(new QMenu(this))
{
    m_menu->addAction(QIcon(QStringLiteral(":/img/copy.png")), tr("复制(&C)"), this,
                      &QMyEdit::myLineCopy);
    m_menu->addAction(QIcon(QStringLiteral(":/img/paste.png")), tr("粘贴(&P)"), this,
                      &QMyEdit::myLinePaste);
    m_menu->addAction(QIcon(QStringLiteral(":/img/cut.png")), tr("剪切(&X)"), this,
                      &QMyEdit::myLineCut);
    // The line edit's own context menu would open on top of ours.
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QMyEdit::LineEditClicked, this, &QMyEdit::popupmenu);
}

QMenu *QMyEdit::menu() const
{
    return m_menu;
}

void QMyEdit::mousePressEvent(QMouseEvent *event)
{
    // The base press still runs after the signal, so the line edit keeps its own handling of the
    // click.
    if (event->button() == Qt::RightButton)
        emit LineEditClicked();
    QLineEdit::mousePressEvent(event);
}

void QMyEdit::popupmenu()
{
    // Opened where the mouse is now, not at a place relative to the widget.
    m_menu->popup(QCursor::pos());
}

void QMyEdit::myLineCopy()
{
    copy();
}

void QMyEdit::myLinePaste()
{
    paste();
}

void QMyEdit::myLineCut()
{
    cut();
}
