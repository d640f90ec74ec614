#pragma once

#include "tasks/UpgradeCounter.h"

#include <QObject>
#include <QString>

// The header's upgrade badge as a duty: how many upgrades wait (kept
// between starts in a small file), whether the badge shows, and the tray's
// hint at them. It decides; the window puts the text on its badge and the
// tray icon shows the hint.
class UpgradeBadge : public QObject
{
    Q_OBJECT

public:
    // countFile: where the last count is kept; empty: the data folder's
    // "data/upgrade-count".
    explicit UpgradeBadge(const QString &countFile = QString(), QObject *parent = nullptr);

    static QString defaultCountFile();
    int count() const;
    // Read by the tray and by the checks' threads.
    bool hasUpgrades() const;

public slots:
    // The last check's count, shown from the start (hidden until the
    // connection state is known); the first check corrects it.
    void showRemembered();
    // A count from the store, the engine or a page. A negative one changes
    // nothing.
    void updateCountShow(qint32 count);
    // The user ignored one upgrade, or took an ignored one back.
    void changedUpgradeSoftwaresNumber(bool bIgnored);
    // The periodic check's count; a negative one leaves the remembered count.
    void applyCheck(int upgradable);
    // Every decided connection state: offline hides a badge with a count.
    void connectionShown(qint8 status);
    // The tray tells again whether upgrades wait.
    void repeatTrayHint();
    // The window came back from the tray: the user sees the upgrades now.
    void seenFromTray();

signals:
    // The badge's text (the count up to three digits).
    void textChanged(const QString &text);
    void updateCountButtonShow();
    void updateCountButtonHide();
    // The tray's hint: whether upgrades wait that the user has not seen.
    void s_changeIcon(bool update);
    // Upgrades waited when the window came back: their list is due.
    void upgradeListDue();

private:
    void showCount();
    void showOrHide(bool any);
    void rememberCount();

    QString m_countFile;
    UpgradeCounter m_upgrades;
};
