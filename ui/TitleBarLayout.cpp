/*
 * Collects placement rules and applies them for a given width: first right-edge pins, then the
 * centred row, then followers. Followers come last because they read their anchor's x, which must
 * already be moved.
 */
#include "ui/TitleBarLayout.h"

#include <QWidget>

void TitleBarLayout::pinToRightEdge(QWidget *widget, int distance, int y)
{
    m_pins.append({widget, distance, y});
}

void TitleBarLayout::setCentredRow(const QList<QWidget *> &row, int y)
{
    m_row = row;
    m_rowY = y;
}

void TitleBarLayout::followAnchor(QWidget *widget, const QWidget *anchor, int dx, int y)
{
    m_followers.append({widget, anchor, dx, y});
}

void TitleBarLayout::apply(int width) const
{
    placePins(width);
    placeRow(width);
    placeFollowers();
}

void TitleBarLayout::placePins(int width) const
{
    for (const Pin &pin : m_pins)
        pin.widget->move(width - pin.distance, pin.y);
}

void TitleBarLayout::placeRow(int width) const
{
    int rowWidth = 0;
    for (const QWidget *entry : m_row)
        rowWidth += entry->width();
    // For example, a width of 800 and row widths of 100 and 60 start the row at x = 320.
    int x = (width - rowWidth) / 2;
    for (QWidget *entry : m_row) {
        entry->move(x, m_rowY);
        x += entry->width();
    }
}

void TitleBarLayout::placeFollowers() const
{
    for (const Follower &follower : m_followers)
        follower.widget->move(follower.anchor->x() + follower.dx, follower.y);
}
