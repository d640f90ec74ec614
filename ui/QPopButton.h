#pragma once

#include <QPushButton>

class QAction;
class QMenu;

// The "about" button of the header: opens its menu (about, settings, update
// log, feedback) just below itself. The menu entries are announced as
// signals; the windows they open are the owner's business.
class QPopButton : public QPushButton
{
    Q_OBJECT

public:
    explicit QPopButton(QWidget *parent = nullptr);

    QMenu *menu() const;
    QAction *feedbackAction() const;

signals:
    void aboutRequested();
    void settingsRequested();
    void updateLogRequested();

public slots:
    void popupmenu();

private slots:
    void on_about_clicked();
    void on_userSettings_clicked();
    void on_updateLog_clicked();

private:
    QMenu *m_menu;
    QAction *m_feedback;
};
