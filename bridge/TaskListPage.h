#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class PageScriptCaller;
class QWebFrame;
class TaskManager;

// Shows the main window's task list in its page: listed rows through
// "updatingTaskList", removed rows through "removeTr", restored buttons
// through "updateButtunStatus". Rows reach the frame only while it shows a
// program page.
class TaskListPage : public QObject
{
    Q_OBJECT

public:
    TaskListPage(QWebFrame *frame, PageScriptCaller *caller, QObject *parent = nullptr);

    void follow(TaskManager *list);

    // The call texts, for the page and for tests.
    static QString removeTrCall(const QString &taskId);
    static QString updatingTaskListCall(const QStringList &values);

private:
    void listRow(const QStringList &values) const;
    void removeRow(const QString &taskId) const;
    void showButton(const QString &packageName, int code) const;
    void evaluate(const QString &script) const;

    QPointer<QWebFrame> m_frame;
    PageScriptCaller *m_caller;
};
