#include "tasks/TerminalChanges.h"

#include "store/SoftwareDao.h"
#include "tasks/InstalledStateWatch.h"

TerminalChanges::TerminalChanges(QObject *parent)
    : QObject(parent)
{
    m_reload.setSingleShot(true);
    m_reload.setInterval(0);
    connect(&m_reload, &QTimer::timeout, this, &TerminalChanges::pageReloadDue);
}

void TerminalChanges::countUpgrades()
{
    const int count = SoftwareDao().countUpgradable();
    if (count >= 0)
        emit upgradeCountRead(count);
}

void TerminalChanges::reloadPageSoon()
{
    if (!m_reload.isActive())
        m_reload.start();
}

void TerminalChanges::terminalRemovePkgSlot(QString pkgName)
{
    if (!InstalledStateWatch::forgetTerminalRemoval(pkgName))
        return;
    // Counted after the record went: a removed upgradable package is no
    // longer waiting.
    emit recordChanged();
    countUpgrades();
    reloadPageSoon();
}

void TerminalChanges::terminalInstallPkgSlot(QString pkgName)
{
    const bool recorded = InstalledStateWatch::recordTerminalInstall(pkgName);
    if (recorded)
        emit recordChanged();
    countUpgrades();
    // The program's own installs are reported too, and their record exists
    // already: reloading would only throw away what the user is looking at.
    if (recorded)
        reloadPageSoon();
}
