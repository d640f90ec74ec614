#pragma once

#include <QList>

class QWidget;

// Places the widgets of the window's title bar for a given window width.
// The bar has no QLayout: its widgets keep fixed positions and some overlap
// on purpose (the window buttons share their borders, the update counter
// sits on a menu entry), so they are placed by hand whenever the width
// changes.
class TitleBarLayout
{
public:
    // The widget's top-left corner goes to (width - distance, y).
    void pinToRightEdge(QWidget *widget, int distance, int y);
    // The widgets form one row at y, side by side without gaps, centred in
    // the width.
    void setCentredRow(const QList<QWidget *> &row, int y);
    // The widget's top-left corner goes to (x of anchor + dx, y), once the
    // pinned widgets and the row are in place.
    void followAnchor(QWidget *widget, const QWidget *anchor, int dx, int y);

    void apply(int width) const;

private:
    struct Pin {
        QWidget *widget;
        int distance;
        int y;
    };
    struct Follower {
        QWidget *widget;
        const QWidget *anchor;
        int dx;
        int y;
    };

    void placePins(int width) const;
    void placeRow(int width) const;
    void placeFollowers() const;

    QList<Pin> m_pins;
    QList<QWidget *> m_row;
    int m_rowY = 0;
    QList<Follower> m_followers;
};
