// Program-to-page calls: what the page functions of both web views receive,
// also from the task engine's notifications.

#include "RecordingPages.h"
#include "StandInWorker.h"
#include "StoreFixture.h"

#include "tasks/APTTaskManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// init gives each test a fresh RecordingPages, which holds the main view, the task view and the
// QTCallJS that calls into them, and records every call the pages receive.
class QTCallJSTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void taskMessagesReachBothViews_data();
    void taskMessagesReachBothViews();
    void clipboardPasteReceivesTheTextItself_data();
    void clipboardPasteReceivesTheTextItself();
    void mainViewOnlyCalls();
    void callsWithoutViewsDoNothing();
    void managerNotifiesBothViews();

private:
    std::unique_ptr<RecordingPages> m_pages;
};

void QTCallJSTest::init()
{
    m_pages = std::make_unique<RecordingPages>();
    // Each test needs both pages loaded, because calls into a page that has not loaded would go
    // unrecorded.
    QVERIFY(m_pages->isLoaded());
}

void QTCallJSTest::cleanup()
{
    m_pages.reset();
}

void QTCallJSTest::taskMessagesReachBothViews_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("empty array") << "[]";
    QTest::newRow("one record")
        << R"([{"software":"app","softwareStatus":2,"APT_EXEC_STATUS":"inprogress","PROGRESS":-1}])";
    QTest::newRow("quotes and script end")
        << R"([{"title":"a \"b\" </script> \\ c","long_desc":"line\nbreak"}])";
    // U+2028 and U+2029 are legal unescaped in JSON text but not in older JavaScript string
    // literals, so this row checks that they arrive unchanged.
    QTest::newRow("line separators") << QStringLiteral("[{\"title\":\"a\u2028b\u2029c 中文\"}]");
}

void QTCallJSTest::taskMessagesReachBothViews()
{
    QFETCH(QString, json);
    // The task view stays hidden, yet it must still get every message.
    QVERIFY(m_pages->taskView()->isHidden());
    m_pages->qtCallJS()->receiveAllMSGsFromQT(json);

    // The views are compared as parsed JSON, so the escaping may differ as text as long as the
    // content is the same.
    const QJsonDocument sent = QJsonDocument::fromJson(json.toUtf8());
    for (QWebView *view : {m_pages->mainView(), m_pages->taskView()}) {
        const QStringList messages = m_pages->messages(view);
        // One call gives exactly one message in each view.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(messages.first().toUtf8()), sent);
    }
}

void QTCallJSTest::clipboardPasteReceivesTheTextItself_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "hello";
    QTest::newRow("empty") << "";
    QTest::newRow("quotes") << R"(say "hi" and 'bye')";
    QTest::newRow("backslashes and breaks") << "a\\\"b\nc\r\td";
    QTest::newRow("script injection") << R"("); document.title = "pwned"; (")";
    QTest::newRow("line separators") << QStringLiteral("a\u2028b\u2029c 评论");
}

void QTCallJSTest::clipboardPasteReceivesTheTextItself()
{
    QFETCH(QString, text);
    m_pages->qtCallJS()->clipboardPaste(text);
    const QStringList calls = m_pages->calls(m_pages->mainView(), QStringLiteral("clipboardPaste"));
    QCOMPARE(calls.size(), 1);
    // The recorded arguments form a JSON array: the paste must be one string element equal to the
    // text, including the empty row.
    QCOMPARE(QJsonDocument::fromJson(calls.first().toUtf8()).array(), QJsonArray{text});
    // The paste goes to the main view only.
    QVERIFY(m_pages->calls(m_pages->taskView(), QStringLiteral("clipboardPaste")).isEmpty());
    QVERIFY(m_pages->mainView()->title() != QLatin1String("pwned"));
}

void QTCallJSTest::mainViewOnlyCalls()
{
    QTCallJS *calls = m_pages->qtCallJS();
    // Two calls in a row are recorded as two calls, not merged into one.
    calls->checkSoftwareStatus();
    calls->checkSoftwareStatus();
    calls->clipboardCut();
    calls->listUpgradeSoftwares();
    QCOMPARE(m_pages->calls(m_pages->mainView(), QStringLiteral("_checkSoftwareStatus")).size(), 2);
    // The recorded argument list "[]" means the page function was called with no arguments.
    QCOMPARE(m_pages->calls(m_pages->mainView(), QStringLiteral("clipboardCut")), QStringList{"[]"});
    QCOMPARE(m_pages->calls(m_pages->mainView(), QStringLiteral("listUpgradeSoftwares")), QStringList{"[]"});
    for (const char *function : {"_checkSoftwareStatus", "clipboardCut", "listUpgradeSoftwares"})
        QVERIFY(m_pages->calls(m_pages->taskView(), QString::fromLatin1(function)).isEmpty());
}

void QTCallJSTest::callsWithoutViewsDoNothing()
{
    // A QTCallJS without views must return from every call without effect.
    QTCallJS calls;
    calls.receiveAllMSGsFromQT(QStringLiteral("[]"));
    calls.clipboardPaste(QStringLiteral("x"));
    calls.listUpgradeSoftwares();

    // A view that goes away is dropped, not called.
    auto view = std::make_unique<QWebView>();
    calls.setWebViews(view.get(), m_pages->taskView());
    view.reset();
    // After the main view is destroyed, mainView() reports null instead of a dangling view.
    QVERIFY(!calls.mainView());
    calls.receiveAllMSGsFromQT(QStringLiteral("[1]"));
    // The task view set alongside it still gets the message.
    QCOMPARE(m_pages->messages(m_pages->taskView()), QStringList{"[1]"});
}

void QTCallJSTest::managerNotifiesBothViews()
{
    StoreFixture store;
    QVERIFY(store.isValid());
    QVERIFY(store.addCatalogueEntry(QStringLiteral("app-a"), {{QStringLiteral("title"), QStringLiteral("应用 \"A\"")}}));
    StandInWorker worker;
    QVERIFY(worker.isValid());
    APTTaskManager manager(worker.port());
    m_pages->qtCallJS()->follow(&manager);

    manager.installSoftware(QStringLiteral("app-a"), QStringLiteral("1.0"));
    // Waits until the manager's install request has reached the worker.
    QVERIFY(worker.waitForLines(1));
    // A progress line in the worker's semicolon-separated form: 512 of 1024 bytes shows up as
    // PROGRESS 50 below, 2KB/s as SPEED and get as progressText.
    worker.send("install;app-a;inprogress;512;1024;2KB/s;7;yes;yes;get;512;1024");
    // QTRY_COMPARE keeps running the event loop until three messages have arrived; the last one is
    // checked as the record of the worker's progress line.
    QTRY_COMPARE(m_pages->messages(m_pages->mainView()).size(), 3);

    const QStringList mainMessages = m_pages->messages(m_pages->mainView());
    // Both views received the same messages in the same order.
    QCOMPARE(m_pages->messages(m_pages->taskView()), mainMessages);
    const QJsonArray last = QJsonDocument::fromJson(mainMessages.last().toUtf8()).array();
    QCOMPARE(last.size(), 1);
    const QJsonObject record = last.first().toObject();
    QCOMPARE(record.value(QStringLiteral("software")).toString(), QStringLiteral("app-a"));
    QCOMPARE(record.value(QStringLiteral("title")).toString(), QStringLiteral("应用 \"A\""));
    QCOMPARE(record.value(QStringLiteral("PROGRESS")).toInt(), 50);
    QCOMPARE(record.value(QStringLiteral("SPEED")).toString(), QStringLiteral("2KB/s"));
    QCOMPARE(record.value(QStringLiteral("APT_CMD")).toString(), QStringLiteral("install"));
    QCOMPARE(record.value(QStringLiteral("APT_EXEC_STATUS")).toString(), QStringLiteral("inprogress"));
    QCOMPARE(record.value(QStringLiteral("softwareStatus")).toInt(), 2);
    QCOMPARE(record.value(QStringLiteral("APT_PAUSE_STATUS")).toString(), QStringLiteral("yes"));
    // The 40 keys of every catalogue record and the worker's message.
    QCOMPARE(record.value(QStringLiteral("progressText")).toString(), QStringLiteral("get"));
    // 41 keys: the 40 of a catalogue record plus progressText from the worker's line.
    QCOMPARE(record.keys().size(), 41);
}

QTEST_MAIN(QTCallJSTest)
#include "test_qtcalljs.moc"
