/*
 * Turns a TaskManager's task-list signals into script calls in the main window's frame. follow()
 * connects the row and button signals. Listed and removed rows become call texts through the two
 * static helpers and go through evaluate(), which runs them only while the frame shows a program
 * page. Button states go to the PageScriptCaller instead.
 */
#include "bridge/TaskListPage.h"

#include "bridge/PageFunctions.h"
#include "bridge/PageScriptCaller.h"
#include "bridge/PageTrust.h"
#include "tasks/TaskManager.h"

#include <QWebFrame>

TaskListPage::TaskListPage(QWebFrame *frame, PageScriptCaller *caller, QObject *parent)
    : QObject(parent)
    , m_frame(frame)
    , m_caller(caller)
{
}

void TaskListPage::follow(TaskManager *list)
{
    // UniqueConnection turns a second follow() on the same list into a no-op, so each row is still
    // shown once.
    const auto unique = Qt::UniqueConnection;
    connect(list, &TaskManager::taskRowListed, this, &TaskListPage::listRow, unique);
    connect(list, &TaskManager::taskRowRemoved, this, &TaskListPage::removeRow, unique);
    connect(list, &TaskManager::buttonStateChanged, this, &TaskListPage::showButton, unique);
}

QString TaskListPage::removeTrCall(const QString &taskId)
{
    return PageFunctions::call(PageFunctions::removeTr, PageScriptCaller::scriptString(taskId));
}

QString TaskListPage::updatingTaskListCall(const QStringList &values)
{
    QStringList literals;
    // Each value becomes its own script string literal, and the literals are joined by commas; two
    // values give a call with two arguments.
    for (const QString &value : values)
        literals << PageScriptCaller::scriptString(value);
    return PageFunctions::call(PageFunctions::updatingTaskList, literals.join(QLatin1Char(',')));
}

void TaskListPage::listRow(const QStringList &values) const
{
    evaluate(updatingTaskListCall(values));
}

void TaskListPage::removeRow(const QString &taskId) const
{
    evaluate(removeTrCall(taskId));
}

void TaskListPage::showButton(const QString &packageName, int code) const
{
    // Without a caller, button updates are dropped.
    if (m_caller)
        m_caller->updateButtunStatus(packageName, code);
}

void TaskListPage::evaluate(const QString &script) const
{
    // The task rows are for the program's own pages only.
    if (PageTrust::isProgramFrame(m_frame))
        m_frame->evaluateJavaScript(script);
}
