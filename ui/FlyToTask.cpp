/*
 * Queues flight requests and launches at most one per 200 ms tick. The single-shot timer is
 * restarted at the end of each tick, so it runs for the object's whole life. Each flight is a
 * disabled flat button over the window, styled with the package's icon, whose geometry is animated
 * along the FlightPlan path. The button is deleted when its animation finishes, and the animation,
 * parented to the button, goes with it.
 */
#include "ui/FlyToTask.h"

#include "base/Globals.h"
#include "ui/FlightPlan.h"

#include <QFileInfo>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {
const int kAnimationTickMs = 200;
}

FlyToTask::FlyToTask(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &FlyToTask::detonateAnimation, Qt::DirectConnection);
    m_tick.start(kAnimationTickMs);
}

QList<FlyToTask::FlyEntry> FlyToTask::flyList() const
{
    return m_flyList;
}

void FlyToTask::putSoftInfToList(const QString &packageName, int x, int y)
{
    m_flyList.append({x, y, packageName});
}

void FlyToTask::detonateAnimation()
{
    m_tick.stop();
    if (!m_flyList.isEmpty()) {
        // Entries leave in arrival order. When the window is gone, the entry is still removed and
        // nothing flies.
        const FlyEntry flight = m_flyList.takeFirst();
        if (m_window)
            fly(flight);
    }
    m_tick.start(kAnimationTickMs);
}

QString FlyToTask::flyingIconStyle(const QString &packageName) const
{
    // For package foo this looks for <dataDir>/data/images/foo/icon; when that file is absent,
    // default.png is used instead.
    const QString icon = dataDir() + QStringLiteral("/data/images/") + packageName + QStringLiteral("/icon");
    if (QFileInfo::exists(icon))
        return QStringLiteral("image: url(") + icon + QStringLiteral(")");
    return QStringLiteral("image: url(") + dataDir() + QStringLiteral("/data/images/default.png)");
}

void FlyToTask::fly(const FlyEntry &flight)
{
    auto *icon = new QPushButton(m_window);
    icon->setObjectName(QStringLiteral("flyingIcon"));
    icon->setStyleSheet(flyingIconStyle(flight.packageName));
    icon->setWindowOpacity(0.5);
    icon->setFlat(true);
    icon->setEnabled(false);
    icon->show();
    // The plan subtracts the window's position, so its rectangles are relative to the window, as
    // the child button needs. Example: a click at (900, 400) on a 800x600 window at (100, 100)
    // gives sx 800 and dx 0, below the 60 margin, so sx becomes 740 and dx 60. With dy 300 the
    // distance is about 305, which is raised to 500 ms.
    const FlightPlan plan = FlightPlan::plan(QPoint(flight.x, flight.y), m_window->geometry());
    auto *animation = new QPropertyAnimation(icon, "geometry", icon);
    animation->setDuration(plan.durationMs);
    animation->setStartValue(plan.start);
    animation->setEndValue(plan.end);
    connect(animation, &QPropertyAnimation::finished, icon, &QObject::deleteLater);
    animation->start();
}
