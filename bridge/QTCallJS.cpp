/*
 * Turns the task engine's and the repair state's signals into page calls and into this object's
 * own signals. A call meant for both views is built once and evaluated in the main view. It then
 * goes to the task script runner if one is set, or else is evaluated in the task view. Every
 * evaluation first passes PageTrust's program-page test. JSON texts go in through
 * scriptExpression, so they are inserted as script exactly as given, apart from the two line
 * separators.
 */
#include "bridge/QTCallJS.h"

#include "bridge/PageFunctions.h"
#include "bridge/PageScriptCaller.h"
#include "bridge/PageTrust.h"
#include "store/JsonForms.h"
#include "tasks/APTTaskManager.h"
#include "tasks/RepairState.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

QTCallJS::QTCallJS(QWebView *mainView, QWebView *taskView, QObject *parent)
    : QObject(parent)
    , m_mainView(mainView)
    , m_taskView(taskView)
{
}

void QTCallJS::setWebViews(QWebView *mainView, QWebView *taskView)
{
    m_mainView = mainView;
    m_taskView = taskView;
}

QWebView *QTCallJS::mainView() const
{
    return m_mainView;
}

QWebView *QTCallJS::taskView() const
{
    return m_taskView;
}

void QTCallJS::receiveAllMSGsFromQT(const QString &json) const
{
    const QString script = PageFunctions::call(PageFunctions::receiveAllMSGsFromQT, scriptExpression(json));
    evaluate(m_mainView, script);
    // A runner takes over delivery to the task window only; the main view gets the script either
    // way.
    if (m_taskScriptRunner)
        m_taskScriptRunner(script);
    else
        evaluate(m_taskView, script);
}

void QTCallJS::follow(APTTaskManager *engine)
{
    // UniqueConnection lets follow be called again for the same engine without doubling each
    // notification.
    const auto unique = Qt::UniqueConnection;
    connect(engine, &APTTaskManager::taskChanged, this, &QTCallJS::showTaskRecord, unique);
    // These connect signal to signal, so this object re-emits the engine's arguments unchanged.
    connect(engine, &APTTaskManager::progressLine, this, &QTCallJS::updateprogress, unique);
    connect(engine, &APTTaskManager::downloadProgress, this, &QTCallJS::downloadProgress, unique);
    // A stale upgrade list only asks the main view's page to list the upgrades again.
    connect(engine, &APTTaskManager::upgradeListStale, this, &QTCallJS::listUpgradeSoftwares, unique);
    connect(engine, &APTTaskManager::localSourceActivated, this, &QTCallJS::announceLocalSource, unique);
    connect(engine, &APTTaskManager::smallTaskWindowHidden, this, &QTCallJS::hideAPTTask_small, unique);
    connect(engine, &APTTaskManager::taskPageShown, this, &QTCallJS::showAPTTask_page, unique);
    connect(engine, &APTTaskManager::upgradeCountChanged, this, &QTCallJS::upgradeCountShow, unique);
}

void QTCallJS::followRepair(RepairState *repair)
{
    // Kept in a QPointer, so after the repair state is deleted showRepairState does nothing.
    m_repair = repair;
    connect(repair, &RepairState::changed, this, &QTCallJS::showRepairState, Qt::UniqueConnection);
}

void QTCallJS::showRepairState() const
{
    if (!m_repair)
        return;
    const QString script = PageFunctions::call(PageFunctions::repairStateChanged, scriptExpression(m_repair->json()));
    evaluate(m_mainView, script);
    if (m_taskScriptRunner)
        m_taskScriptRunner(script);
    else
        evaluate(m_taskView, script);
}

void QTCallJS::showTaskRecord(const ISoftwareModel &record) const
{
    // The single record is wrapped in a one-element catalogue list, the same form
    // receiveAllMSGsFromQT takes for many.
    receiveAllMSGsFromQT(JsonForms::catalogueList({record}));
}

void QTCallJS::announceLocalSource()
{
    emit changeStatus(1);
}

void QTCallJS::setTaskScriptRunner(std::function<void(const QString &)> runner)
{
    m_taskScriptRunner = std::move(runner);
}

void QTCallJS::checkSoftwareStatus() const
{
    evaluate(m_mainView, PageFunctions::call(PageFunctions::checkSoftwareStatus));
}

void QTCallJS::clipboardPaste(const QString &text) const
{
    clipboardPaste(text, m_mainView);
}

void QTCallJS::clipboardPaste(const QString &text, QWebView *view) const
{
    // scriptString gives the literal with its quotes, escaped inside.
    evaluate(view, PageFunctions::call(PageFunctions::clipboardPaste, PageScriptCaller::scriptString(text)));
}

void QTCallJS::clipboardCut() const
{
    clipboardCut(m_mainView);
}

void QTCallJS::clipboardCut(QWebView *view) const
{
    evaluate(view, PageFunctions::call(PageFunctions::clipboardCut));
}

void QTCallJS::listUpgradeSoftwares() const
{
    evaluate(m_mainView, PageFunctions::call(PageFunctions::listUpgradeSoftwares));
}

QString QTCallJS::scriptExpression(const QString &json)
{
    // JSON allows these two line terminators raw inside strings; the page's
    // script engine would end the line there.
    QString expression = json;
    expression.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    expression.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return expression;
}

void QTCallJS::evaluate(QWebView *view, const QString &script)
{
    // Task records and the rest go only into the program's own pages.
    if (view && view->page() && PageTrust::isProgramFrame(view->page()->mainFrame()))
        view->page()->mainFrame()->evaluateJavaScript(script);
}
