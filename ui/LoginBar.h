#pragma once

#include <QObject>
#include <QString>

namespace Ui {
class MainWindow;
}

// The header's login group: "denglu" and "zhuce" (with the bar between
// them) while nobody is logged in; the welcome button with the user's
// name and "tuichu" once someone is.
class LoginBar : public QObject
{
    Q_OBJECT

public:
    LoginBar(Ui::MainWindow &form, QObject *parent);

    void showLoggedOut();
    // The name is cut after eight characters; the tooltip shows it whole.
    void showLoggedIn(const QString &userName);

private:
    void showGroup(bool loggedIn);

    Ui::MainWindow &m_form;
};
