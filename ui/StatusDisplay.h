#pragma once

#include <QObject>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;

// The status bar's widgets and what the duties and the sources show on them:
// the version, the progress line, the connection state, the source box, the
// task button with its download text and the window's task count; and the
// upgrade counter's bubble on the header's "shengji".
class StatusDisplay : public QObject
{
    Q_OBJECT

public:
    StatusDisplay(QStatusBar *bar, QPushButton *upgradeBadge);

    // The repository source box (ui/RepoSourceBox fills it).
    QComboBox *sourceCombo() const;

signals:
    // The task button or the task count was clicked.
    void taskButtonClicked();

public slots:
    // What the progress line (tasks/ProgressLine) says.
    void showProgressLine(const QString &shown, const QString &whole, bool visible);
    void showTaskButtonText(const QString &text);
    // The connection state's icon and label (repo/SourceConnection).
    void showConnectionStatus(qint8 status);
    // A line in the status bar for a while (a medium that cannot be a source).
    void showStatusMessage(const QString &text);
    // The window's own task list: its count, shown while there are tasks.
    void showTaskCount(int count);
    // The upgrade badge (tasks/UpgradeBadge): its text, and whether it shows.
    void showUpgradeCount(const QString &text);
    void setUpgradeBadgeVisible(bool visible);

private:
    void addVersionAndProgress();
    void addConnectionAndTaskButtons();
    QPushButton *addTaskButton(const QString &name, const QString &toolTip);

    QStatusBar *m_bar;
    QPushButton *m_upgradeBadge;
    QLabel *m_progressLabel = nullptr;
    QPushButton *m_statusImage = nullptr;
    QLabel *m_statusLabel = nullptr;
    QComboBox *m_softsourceBox = nullptr;
    QPushButton *m_aptTaskButton = nullptr;
    QPushButton *m_taskCountButton = nullptr;
};
