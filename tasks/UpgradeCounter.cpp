#include "tasks/UpgradeCounter.h"

int UpgradeCounter::count() const
{
    return m_count;
}

bool UpgradeCounter::hasUpgrades() const
{
    return m_hasUpgrades.load();
}

bool UpgradeCounter::set(int count)
{
    if (count < 0)
        return false;
    m_count = count;
    if (count == 0)
        m_hasUpgrades = false;
    return true;
}

int UpgradeCounter::step(bool ignored)
{
    m_count += ignored ? -1 : 1;
    m_hasUpgrades = m_count > 0;
    return m_count;
}

bool UpgradeCounter::applyCheck(int upgradable)
{
    const bool any = upgradable >= 1;
    if (any)
        m_count = upgradable;
    m_hasUpgrades = any;
    return any;
}

bool UpgradeCounter::takeHint()
{
    return m_hasUpgrades.exchange(false);
}

QString UpgradeCounter::badgeText(int count)
{
    return count > 999 ? QStringLiteral("99+") : QString::number(count);
}
