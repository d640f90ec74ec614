/*
 * A push button that opens its menu of about, settings, update log and feedback entries on click.
 * The first three entries are relayed as signals; the feedback action has no slot here and is
 * handed out by feedbackAction() for the owner to connect.
 */
#include "ui/QPopButton.h"

#include <QAction>
#include <QMenu>

QPopButton::QPopButton(QWidget *parent)
    : QPushButton(parent)
    , m_menu(new QMenu(this))
{
    m_menu->addAction(QIcon(QStringLiteral(":/img/orbabout.png")), tr("关于(&A)"), this,
                      &QPopButton::on_about_clicked);
    m_menu->addAction(QIcon(QStringLiteral(":/img/setting_other.png")), tr("设置(&S)"), this,
                      &QPopButton::on_userSettings_clicked);
    m_menu->addAction(QIcon(QStringLiteral(":/img/paste.png")), tr("更新日志"), this,
                      &QPopButton::on_updateLog_clicked);
    m_feedback = m_menu->addAction(QIcon(QStringLiteral(":/img/feedback.png")), tr("反馈建议"));
    m_menu->setStyleSheet(QStringLiteral("background-image: url(:/img/pix.png);\n"));
    m_menu->setMinimumSize(95, 64);
    connect(this, &QPushButton::clicked, this, &QPopButton::popupmenu);
}

QMenu *QPopButton::menu() const
{
    return m_menu;
}

QAction *QPopButton::feedbackAction() const
{
    return m_feedback;
}

void QPopButton::popupmenu()
{
    // Opened 11 pixels left of and 11 below the button's centre; for an 80 by 44 button that is
    // local point (29, 33).
    m_menu->popup(mapToGlobal(QPoint(width() / 2 - 11, height() / 2 + 11)));
}

void QPopButton::on_about_clicked()
{
    emit aboutRequested();
}

void QPopButton::on_userSettings_clicked()
{
    emit settingsRequested();
}

void QPopButton::on_updateLog_clicked()
{
    emit updateLogRequested();
}
