#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

// The fly-to-task animation: a package's icon flies from where the user
// clicked to the task button, one icon per 200 ms tick, over the window.
class FlyToTask : public QObject
{
    Q_OBJECT

public:
    struct FlyEntry {
        int x;
        int y;
        QString packageName;
    };

    explicit FlyToTask(QWidget *window, QObject *parent = nullptr);

    QList<FlyEntry> flyList() const;

public slots:
    // A flight from (x, y) on the screen, after those already waiting.
    void putSoftInfToList(const QString &packageName, int x, int y);
    // One tick: the next icon takes off.
    void detonateAnimation();

private:
    QString flyingIconStyle(const QString &packageName) const;
    void fly(const FlyEntry &flight);

    QPointer<QWidget> m_window;
    QList<FlyEntry> m_flyList;
    QTimer m_tick;
};
