#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The dialogs the window's menu, tray and task engine open: settings, about
// (with its version check), the update log and the broken-dependencies
// error. Each is modal, centred on the screen, has no parent and deletes
// itself once closed. The about dialog's update goes out as a request.
class WindowDialogs : public QObject
{
    Q_OBJECT

public:
    explicit WindowDialogs(QObject *parent = nullptr);

    static void centreOnScreen(QWidget *window);

public slots:
    void userSettingTrayClicked();
    void openAboutDialog();
    void openUpdateLog();
    void showBrokenDependencies();

signals:
    // The about dialog's update when no updater program is installed.
    void selfUpgradeRequested(const QString &version);
};
