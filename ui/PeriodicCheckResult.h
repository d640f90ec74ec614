#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class aboutDialog;
class QWidget;
class UpgradeBadge;

// What the periodic check (tasks/InstalledStateWatch, on its own thread
// and 30-minute timer) found, shown: the upgrade count goes to the badge,
// and a newer version of the program's own package is offered in the about
// dialog, once per check and only while no offer is open (autoUpdate).
class PeriodicCheckResult : public QObject
{
    Q_OBJECT

public:
    // The offer is a child of dialogParent (the window).
    PeriodicCheckResult(UpgradeBadge *badge, QWidget *dialogParent, QObject *parent = nullptr);
    ~PeriodicCheckResult() override;

public slots:
    void applyCheckResult(int upgradable, bool selfUpdate, const QString &selfUpdateVersion);
    void autoUpdate();

signals:
    // Every applied result, after the badge has it.
    void checkAutoUpdate();
    // The offer's update when no updater program is installed.
    void selfUpgradeRequested(const QString &version);

private:
    UpgradeBadge *m_badge;
    QPointer<QWidget> m_dialogParent;
    QPointer<aboutDialog> m_aboutDialog;
    // The self-update found by the last check, for autoUpdate().
    bool m_selfUpdateAvailable = false;
    QString m_selfUpdateVersion;
};
