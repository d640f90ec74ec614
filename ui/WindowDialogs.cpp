/*
 * Opens the window's standalone dialogs. Each one is made without a parent, set modal, centred on
 * the primary screen and shown.
 */
#include "ui/WindowDialogs.h"

#include "ui/ErrorDialog.h"
#include "ui/UserSettings.h"
#include "ui/aboutDialog.h"
#include "ui/updateLogDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

WindowDialogs::WindowDialogs(QObject *parent)
    : QObject(parent)
{
}

void WindowDialogs::centreOnScreen(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen, the window keeps its current position.
    if (!screen)
        return;
    const QRect desktop = screen->geometry();
    window->move(desktop.x() + (desktop.width() - window->width()) / 2,
                 desktop.y() + (desktop.height() - window->height()) / 2);
}

void WindowDialogs::userSettingTrayClicked()
{
    auto *settings = new UserSettings(nullptr);
    settings->setModal(true);
    centreOnScreen(settings);
    settings->show();
}

void WindowDialogs::openAboutDialog()
{
    auto *about = new aboutDialog(nullptr);
    about->setModal(true);
    // The dialog's upgrade request is forwarded through this object's own signal.
    connect(about, &aboutDialog::selfUpgradeRequested, this, &WindowDialogs::selfUpgradeRequested);
    centreOnScreen(about);
    about->show();
    // The version check starts only after the dialog is shown.
    about->startVersionCheck();
}

void WindowDialogs::openUpdateLog()
{
    auto *log = new updateLogDialog(nullptr);
    log->setModal(true);
    centreOnScreen(log);
    // The log is loaded before show, so the dialog appears already filled.
    log->loadLog();
    log->show();
}

void WindowDialogs::showBrokenDependencies()
{
    auto *error = new ErrorDialog(nullptr);
    error->setModal(true);
    centreOnScreen(error);
    error->show();
}
