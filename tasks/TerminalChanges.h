#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Packages installed or removed outside the program (a terminal, another
// package tool), as the terminal monitor reports them: the installed record
// follows, the upgrades are counted again, and the page on screen reloads
// once after a batch. The badge and the window show what it says.
class TerminalChanges : public QObject
{
    Q_OBJECT

public:
    explicit TerminalChanges(QObject *parent = nullptr);

public slots:
    void terminalInstallPkgSlot(QString pkgName);
    void terminalRemovePkgSlot(QString pkgName);

signals:
    // A record was written or dropped: the tray tells again whether
    // upgrades wait (before the new count).
    void recordChanged();
    // The upgrades counted after the change.
    void upgradeCountRead(qint32 count);
    // The page on screen shows a record that changed: reload it.
    void pageReloadDue();

private:
    void countUpgrades();
    void reloadPageSoon();

    // An install that pulls in many packages reports each one; the page is
    // reloaded once after the batch.
    QTimer m_reload;
};
