/*
 * Holds the count as a plain int and the hint as an atomic flag, so other threads can read the
 * hint. set, step and applyCheck each move the two differently, and takeHint clears the flag. The
 * static pair reads and writes the count file.
 */
#include "tasks/UpgradeCounter.h"

#include <QFile>
#include <QSaveFile>

namespace {
// A count past this is no count of upgrades but a damaged file.
const int kLargestCount = 1000000;
} // namespace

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
    // A positive count leaves the hint as it was.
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
    // exchange reads and clears in one step, so two callers can never both see the hint up.
    return m_hasUpgrades.exchange(false);
}

QString UpgradeCounter::badgeText(int count)
{
    // For example, 999 gives "999" and 1000 gives "99+".
    return count > 999 ? QStringLiteral("99+") : QString::number(count);
}

int UpgradeCounter::rememberedCount(const QString &file)
{
    QFile saved(file);
    if (!saved.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    // At most 16 bytes are read: "42\n" gives 42, while text or a value past kLargestCount gives
    // -1.
    const int count = saved.read(16).trimmed().toInt(&ok);
    return ok && count >= 0 && count <= kLargestCount ? count : -1;
}

bool UpgradeCounter::remember(const QString &file, int count)
{
    if (count < 0)
        return false;
    if (rememberedCount(file) == count)
        return true;
    // QSaveFile writes to a temporary file, and commit() replaces the old one, so a failed write
    // leaves the previous count.
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly))
        return false;
    saved.write(QByteArray::number(count) + '\n');
    return saved.commit();
}
