/*
 * Switches the header's login widgets between two groups purely by visibility. The constructor
 * hides the logged-in group, so a new window starts logged out. Long names are shortened for the
 * label: a 10-character name shows its first 8 characters and "...".
 */
#include "ui/LoginBar.h"
#include "ui_MainWindow.h"

#include "ui/MainWindow.h"

namespace {

const int kMaxUserNameLength = 8;

}

LoginBar::LoginBar(Ui::MainWindow &form, QObject *parent)
    : QObject(parent)
    , m_form(form)
{
    m_form.huanying->hide();
    m_form.tuichu->hide();
}

void LoginBar::showLoggedOut()
{
    showGroup(false);
}

void LoginBar::showLoggedIn(const QString &userName)
{
    showGroup(true);
    QString shown = userName;
    if (shown.size() > kMaxUserNameLength)
        shown = shown.left(kMaxUserNameLength) + QStringLiteral("...");
    // The shortened name is used only here; the tooltip below gets the whole one.
    m_form.huanying->setText(tr("欢迎您 %1").arg(shown));
    // The name comes from the server's login page: a tooltip would take
    // markup in it as rich text.
    m_form.huanying->setToolTip(MainWindow::plainToolTip(userName));
}

void LoginBar::showGroup(bool loggedIn)
{
    m_form.denglu->setVisible(!loggedIn);
    m_form.zhuce->setVisible(!loggedIn);
    m_form.l->setVisible(!loggedIn);
    m_form.huanying->setVisible(loggedIn);
    m_form.tuichu->setVisible(loggedIn);
}
