#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// The shared behaviour of the frameless dialogs, installed as an event
// filter on the dialog: a left press and a move with a button held drag
// the dialog, and optionally a window-manager maximise is refused (the
// dialog is shown normal again).
class DialogDragger : public QObject
{
    Q_OBJECT

public:
    enum Option {
        NoOption = 0,
        KeepDragAfterRelease = 1, // the drag flag stays set after a release
        RefuseMaximise = 2,
    };
    Q_DECLARE_FLAGS(Options, Option)

    static DialogDragger *install(QWidget *dialog, Options options = NoOption);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DialogDragger(QWidget *dialog, Options options);

    QWidget *m_dialog;
    Options m_options;
    QPoint m_offset;
    bool m_dragging = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DialogDragger::Options)
