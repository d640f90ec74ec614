/*
 * Builds the status bar's widgets and updates them through slots. The left side holds the version
 * label and a progress line; the right side holds the connection icon and text, the source combo
 * box, and two task buttons. Both task buttons emit the same taskButtonClicked signal. The upgrade
 * badge is a button supplied by the caller; this class only sets its text, width and visibility.
 * The progress line, source box, task count and badge all start hidden until a slot shows them.
 */
#include "ui/StatusDisplay.h"

#include "ui/MainWindow.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

namespace {

// The upgrade counter's bubble: the form's width, and the style's padding.
const int kBadgeMinWidth = 26;
// Extra horizontal room on each side of the badge's text; showUpgradeCount adds it twice, plus two
// more pixels.
const int kBadgePadding = 4;

}

StatusDisplay::StatusDisplay(QStatusBar *bar, QPushButton *upgradeBadge)
    : QObject(bar)
    , m_bar(bar)
    , m_upgradeBadge(upgradeBadge)
{
    // The badge stays hidden until setUpgradeBadgeVisible(true) is called.
    m_upgradeBadge->hide();
    addVersionAndProgress();
    addConnectionAndTaskButtons();
}

QComboBox *StatusDisplay::sourceCombo() const
{
    return m_softsourceBox;
}

// Left: the version, then the progress line.
void StatusDisplay::addVersionAndProgress()
{
    auto *versionLabel = new QLabel(tr("当前版本："), m_bar);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    auto *versionValue = new QLabel(QStringLiteral("1.5.6i"), m_bar);
    versionValue->setObjectName(QStringLiteral("versionvalue"));
    m_progressLabel = new QLabel(m_bar);
    m_progressLabel->setObjectName(QStringLiteral("progressbar"));
    // Progress lines carry package titles and the worker's text.
    m_progressLabel->setTextFormat(Qt::PlainText);
    // The width is capped at 400 pixels, so a long progress text cannot push the other status
    // widgets aside; the full text is in the tooltip.
    m_progressLabel->setMaximumWidth(400);
    // The line stays hidden until showProgressLine asks for it.
    m_progressLabel->hide();
    m_bar->addWidget(versionLabel);
    m_bar->addWidget(versionValue);
    m_bar->addWidget(m_progressLabel);
}

// Right: the connection state, the source box, the task button, and the
// task count (added last, so it sits at the right end).
void StatusDisplay::addConnectionAndTaskButtons()
{
    m_statusImage = new QPushButton(m_bar);
    m_statusImage->setObjectName(QStringLiteral("statusimage"));
    m_statusImage->setFocusPolicy(Qt::NoFocus);
    // The bar starts in the offline state, the same icon and text that status -1 sets in
    // showConnectionStatus.
    m_statusImage->setIcon(QIcon(QStringLiteral(":/img/offline.png")));
    m_statusLabel = new QLabel(tr("断网"), m_bar);
    m_statusLabel->setObjectName(QStringLiteral("statuslabel"));
    m_softsourceBox = new QComboBox(m_bar);
    m_softsourceBox->setObjectName(QStringLiteral("softsourceBox"));
    m_softsourceBox->hide();
    auto *spaceLabel = new QLabel(m_bar);
    spaceLabel->setObjectName(QStringLiteral("spacelabel"));
    // Permanent widgets are laid out left to right in the order they are added, and the two task
    // buttons added afterwards land to the right of these.
    m_bar->addPermanentWidget(m_statusImage);
    m_bar->addPermanentWidget(m_statusLabel);
    m_bar->addPermanentWidget(m_softsourceBox);
    m_bar->addPermanentWidget(spaceLabel);
    m_aptTaskButton = addTaskButton(QStringLiteral("aptTask_button"), tr("查看任务详情"));
    m_aptTaskButton->setText(tr("任务管理"));
    // The count button stays hidden until showTaskCount gets a count above zero.
    m_taskCountButton = addTaskButton(QStringLiteral("taskCountButton"), tr("进行中的任务"));
    m_taskCountButton->hide();
}

QPushButton *StatusDisplay::addTaskButton(const QString &name, const QString &toolTip)
{
    auto *button = new QPushButton(m_bar);
    button->setObjectName(name);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // Every button made here emits the same taskButtonClicked signal, so a listener cannot tell
    // which button was clicked.
    connect(button, &QPushButton::clicked, this, &StatusDisplay::taskButtonClicked);
    m_bar->addPermanentWidget(button);
    return button;
}

void StatusDisplay::showProgressLine(const QString &shown, const QString &whole, bool visible)
{
    m_progressLabel->setVisible(visible);
    // The label shows the shortened text, and the tooltip carries the whole text.
    m_progressLabel->setToolTip(MainWindow::plainToolTip(whole));
    m_progressLabel->setText(shown);
}

void StatusDisplay::showTaskButtonText(const QString &text)
{
    m_aptTaskButton->setText(text);
}

void StatusDisplay::showConnectionStatus(qint8 status)
{
    // Only 0, 1 and -1 are handled; any other value leaves the icon and label as they were.
    if (status == 0) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/online.png")));
        m_statusLabel->setText(tr("联网"));
    } else if (status == 1) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/local.png")));
        m_statusLabel->setText(tr("本地源"));
    } else if (status == -1) {
        m_statusImage->setIcon(QIcon(QStringLiteral(":/img/offline.png")));
        m_statusLabel->setText(tr("断网"));
    }
}

void StatusDisplay::showStatusMessage(const QString &text)
{
    // The message disappears after 10000 ms, which is 10 seconds.
    m_bar->showMessage(text, 10000);
}

void StatusDisplay::showTaskCount(int count)
{
    m_taskCountButton->setText(QString::number(count));
    // A count of zero or less hides the button but still sets its text.
    m_taskCountButton->setVisible(count > 0);
}

void StatusDisplay::showUpgradeCount(const QString &text)
{
    // The bubble grows with its text (its image is stretched), so three
    // digits show whole inside the upgrade button.
    m_upgradeBadge->setText(text);
    QFont bold = m_upgradeBadge->font();
    bold.setBold(true);
    const int textWidth = QFontMetrics(bold).horizontalAdvance(text);
    // For example, if "123" is 21 pixels wide in bold, the width is 21 + 8 + 2 = 31; if "5" is 7
    // pixels wide, 7 + 10 = 17 is raised to the 26-pixel minimum. The height does not change.
    m_upgradeBadge->resize(qMax(kBadgeMinWidth, textWidth + 2 * kBadgePadding + 2), m_upgradeBadge->height());
}

void StatusDisplay::setUpgradeBadgeVisible(bool visible)
{
    m_upgradeBadge->setVisible(visible);
}
