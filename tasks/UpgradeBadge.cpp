/*
 * Keeps an UpgradeCounter and turns each change to it into signals: the badge text, showing or
 * hiding the count button, and the tray hint through s_changeIcon. Counts come from three sources
 * that treat the hint differently: updateCountShow for store and engine counts,
 * changedUpgradeSoftwaresNumber for one ignored upgrade, and applyCheck for the periodic check.
 * After each change the count is written to a small file, which showRemembered reads back at
 * start.
 */
#include "tasks/UpgradeBadge.h"

#include "base/Globals.h"
#include "tasks/TasksLog.h"

UpgradeBadge::UpgradeBadge(const QString &countFile, QObject *parent)
    : QObject(parent)
    , m_countFile(countFile.isEmpty() ? defaultCountFile() : countFile)
{
}

QString UpgradeBadge::defaultCountFile()
{
    return dataDir() + QStringLiteral("/data/upgrade-count");
}

int UpgradeBadge::count() const
{
    return m_upgrades.count();
}

bool UpgradeBadge::hasUpgrades() const
{
    return m_upgrades.hasUpgrades();
}

void UpgradeBadge::showCount()
{
    emit textChanged(UpgradeCounter::badgeText(m_upgrades.count()));
}

// The badge shows only while some source can bring the upgrades.
void UpgradeBadge::showOrHide(bool any)
{
    // With upgrades but offlineState at -1 nothing is emitted, so the button keeps whatever it
    // showed.
    if (!any)
        emit updateCountButtonHide();
    else if (offlineState != -1)
        emit updateCountButtonShow();
}

void UpgradeBadge::rememberCount()
{
    if (!UpgradeCounter::remember(m_countFile, m_upgrades.count()))
        qCDebug(tasksLog) << "cannot keep the upgrade count in" << m_countFile;
}

void UpgradeBadge::showRemembered()
{
    const int remembered = UpgradeCounter::rememberedCount(m_countFile);
    // A missing file (-1) or a kept zero shows nothing, so only a positive remembered count
    // reaches the badge.
    if (remembered > 0 && m_upgrades.set(remembered))
        showCount();
}

void UpgradeBadge::updateCountShow(qint32 count)
{
    // Read before set(), because set(0) clears the hint: for example, hint up and the count going
    // from 3 to 0 gives hinted true and then hasUpgrades false, so the tray is told once.
    const bool hinted = m_upgrades.hasUpgrades();
    if (!m_upgrades.set(count))
        return;
    showCount();
    // Unlike showOrHide, offlineState is not consulted here.
    if (count > 0)
        emit updateCountButtonShow();
    else
        emit updateCountButtonHide();
    rememberCount();
    // The tray follows the count: no hint at upgrades that are gone.
    if (hinted && !m_upgrades.hasUpgrades())
        emit s_changeIcon(false);
}

void UpgradeBadge::changedUpgradeSoftwaresNumber(bool bIgnored)
{
    // For example, one upgrade left and ignored: the count steps to 0, so the button hides and the
    // tray hint goes off.
    const bool any = m_upgrades.step(bIgnored) > 0;
    showCount();
    rememberCount();
    showOrHide(any);
    emit s_changeIcon(any);
}

void UpgradeBadge::applyCheck(int upgradable)
{
    // With upgradable at 0 the counter keeps its old count but the file gets 0, so the next start
    // shows no badge.
    const bool any = m_upgrades.applyCheck(upgradable);
    // A check that could not count (negative) leaves the remembered count.
    if (upgradable >= 0)
        UpgradeCounter::remember(m_countFile, any ? m_upgrades.count() : 0);
    if (any)
        showCount();
    showOrHide(any);
    emit s_changeIcon(m_upgrades.hasUpgrades());
}

void UpgradeBadge::connectionShown(qint8 status)
{
    if (m_upgrades.count() <= 0)
        return;
    if (status != -1)
        emit updateCountButtonShow();
    else
        emit updateCountButtonHide();
}

void UpgradeBadge::repeatTrayHint()
{
    emit s_changeIcon(m_upgrades.hasUpgrades());
}

void UpgradeBadge::seenFromTray()
{
    // The list is wanted only if the hint was still up; the icon is cleared either way.
    if (m_upgrades.takeHint())
        emit upgradeListDue();
    emit s_changeIcon(false);
}
