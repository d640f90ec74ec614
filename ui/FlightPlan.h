#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a package icon flies from and to, and for how long: from the page's
// screen point to the task button corner of the window, 30x30 pixels,
// between 500 and 1000 ms (one millisecond per pixel of the way).
struct FlightPlan
{
    static const int kIconSize = 30;
    static const int kMinDurationMs = 500;
    static const int kMaxDurationMs = 1000;

    QRect start;
    QRect end;
    int durationMs = kMinDurationMs;

    // screenPoint: where the page saw the click, in screen coordinates;
    // windowGeometry: the window's client area on the screen.
    static FlightPlan plan(const QPoint &screenPoint, const QRect &windowGeometry);
};
