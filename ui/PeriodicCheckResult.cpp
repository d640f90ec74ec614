/*
 * Passes each check result on: the upgrade count to the badge, and the self-update flag and
 * version into fields that autoUpdate reads when checkAutoUpdate fires, so that a new about dialog
 * can offer the update.
 */
#include "ui/PeriodicCheckResult.h"

#include "tasks/UpgradeBadge.h"
#include "ui/WindowDialogs.h"
#include "ui/aboutDialog.h"

PeriodicCheckResult::PeriodicCheckResult(UpgradeBadge *badge, QWidget *dialogParent, QObject *parent)
    : QObject(parent)
    , m_badge(badge)
    , m_dialogParent(dialogParent)
{
    connect(this, &PeriodicCheckResult::checkAutoUpdate, this, &PeriodicCheckResult::autoUpdate);
}

PeriodicCheckResult::~PeriodicCheckResult()
{
    delete m_aboutDialog;
}

void PeriodicCheckResult::applyCheckResult(int upgradable, bool selfUpdate, const QString &selfUpdateVersion)
{
    m_badge->applyCheck(upgradable);
    m_selfUpdateAvailable = selfUpdate;
    m_selfUpdateVersion = selfUpdateVersion;
    emit checkAutoUpdate();
}

void PeriodicCheckResult::autoUpdate()
{
    // No offer without a found update, a living parent window and aboutDialog's permission to
    // prompt.
    if (!m_selfUpdateAvailable || !m_dialogParent || !aboutDialog::mayPromptForUpdate())
        return;
    m_aboutDialog = new aboutDialog(m_dialogParent);
    m_aboutDialog->setModal(true);
    // The dialog's upgrade request is passed on unchanged.
    connect(m_aboutDialog, &aboutDialog::selfUpgradeRequested, this, &PeriodicCheckResult::selfUpgradeRequested);
    m_aboutDialog->offerUpdate(m_selfUpdateVersion);
    WindowDialogs::centreOnScreen(m_aboutDialog);
    m_aboutDialog->show();
}
