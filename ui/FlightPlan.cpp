#include "ui/FlightPlan.h"

#include <cmath>

namespace {
// An icon that starts closer than this to the right edge starts this far in.
const int kRightMargin = 60;
// The task button corner, from the window's bottom-right.
const int kEndFromRight = 50;
const int kEndFromBottom = 35;
}

FlightPlan FlightPlan::plan(const QPoint &screenPoint, const QRect &windowGeometry)
{
    const int width = windowGeometry.width();
    const int height = windowGeometry.height();
    int sx = screenPoint.x() - windowGeometry.x();
    const int sy = screenPoint.y() - windowGeometry.y();
    int dx = width - sx;
    if (dx < kRightMargin) {
        sx = width - kRightMargin;
        dx = kRightMargin;
    }
    const int dy = height - sy;
    const int distance = static_cast<int>(std::sqrt(double(dx) * dx + double(dy) * dy));

    FlightPlan flight;
    flight.start = QRect(sx, sy, kIconSize, kIconSize);
    flight.end = QRect(width - kEndFromRight, height - kEndFromBottom, kIconSize, kIconSize);
    if (distance > kMaxDurationMs - 1)
        flight.durationMs = kMaxDurationMs;
    else if (distance < kMinDurationMs)
        flight.durationMs = kMinDurationMs;
    else
        flight.durationMs = distance;
    return flight;
}
