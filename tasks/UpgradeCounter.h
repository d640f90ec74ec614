#pragma once

#include <QString>

#include <atomic>

// How many upgrades wait, and whether the user still has to be told of
// them (the tray icon's hint, cleared when the user opens the window from
// the tray). The header's counter shows the count; this is where it lives.
class UpgradeCounter
{
public:
    int count() const;
    // Read by the tray and by the checks' threads.
    bool hasUpgrades() const;

    // A count from the store or the engine. A negative one (a count that
    // failed) changes nothing: false. None left takes the hint down (the
    // tray must not hint at upgrades that are gone); some leave it as it is.
    bool set(int count);
    // The user ignored one upgrade, or took an ignored one back: one fewer
    // or one more. The hint follows. Returns the new count.
    int step(bool ignored);
    // The periodic check's count. None: the hint goes and the count stays
    // as it was (the counter is hidden); some: both follow it. Returns
    // whether there are upgrades.
    bool applyCheck(int upgradable);
    // The user has seen the upgrades: returns whether the hint was up, and
    // takes it down.
    bool takeHint();

    // The header counter's text: the count up to three digits, "99+"
    // past them.
    static QString badgeText(int count);

    // The count of the last check, kept in a small file so that the next
    // start shows the counter with its first page; the check that corrects
    // it ends seconds later. -1 when the file is missing or holds no count.
    static int rememberedCount(const QString &file);
    // Writes the count (replacing the file whole); false when it could not.
    static bool remember(const QString &file, int count);

private:
    int m_count = 0;
    std::atomic<bool> m_hasUpgrades{false};
};
