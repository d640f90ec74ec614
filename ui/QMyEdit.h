#pragma once

#include <QLineEdit>

class QMenu;

// Line edit with its own copy/paste/cut menu, opened at the cursor by a
// right click.
class QMyEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QMyEdit(QWidget *parent = nullptr);

    QMenu *menu() const;

signals:
    void LineEditClicked();

public slots:
    void popupmenu();
    void myLineCopy();
    void myLinePaste();
    void myLineCut();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QMenu *m_menu;
};
