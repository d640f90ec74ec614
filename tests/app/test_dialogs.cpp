// The small windows around the main window: flags, texts, the exit
// countdown, the about dialog's open flag and update offer, and the two web
// dialogs with their window objects.
#include "TempProgramDir.h"

#include "base/Globals.h"
#include "bridge/JSCallQT.h"
#include "bridge/QTCallJS.h"
#include "store/ISoftwareModel.h"
#include "store/JsonForms.h"
#include "ui/ErrorDialog.h"
#include "ui/FeedbackDialog.h"
#include "ui/ProgramResources.h"
#include "ui/aboutDialog.h"
#include "ui/aptTaskDialog.h"
#include "ui/updateLogDialog.h"
#include "ui/warningDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QLabel>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

// Upper bound for every wait on page loads and dialog deletion in this file.
const int kWaitMs = 10000;

QString evaluate(QWebView *view, const QString &script)
{
    return view->page()->mainFrame()->evaluateJavaScript(script).toString();
}

// The URL changes before loading ends, so readyState "complete" is required as well; otherwise the
// scripts below could run against a half-loaded page.
bool waitForLoad(QWebView *view, const QString &fileName)
{
    return QTest::qWaitFor(
        [&] { return view->url().fileName() == fileName && evaluate(view, "document.readyState") == "complete"; },
        kWaitMs);
}

// bAutoUpdate is shared under configMutex, so the tests set it under the same lock.
void setAutoUpdate(bool on)
{
    QMutexLocker lock(&configMutex);
    bAutoUpdate = on;
}

} // namespace

class TestDialogs final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowFlags_data();
    void windowFlags();
    void warningCountsDownOnceASecond();
    void warningClosesItselfWhenTheCountdownEnds();
    void warningShowsTheTaskCount_data();
    void warningShowsTheTaskCount();
    void warningQuitEndsTheEventLoopWithZero();
    void aboutDialogOpenFlagFollowsTheDialog_data();
    void aboutDialogOpenFlagFollowsTheDialog();
    void aboutDialogOffersAnUpdate();
    void aboutUpdateButtonStartsTheUpdater();
    void errorDialogNamesTheRepairCommand();
    void smallTaskWindowShowsItsPageWithQT();
    void smallTaskWindowKeepsReportsSentBeforeItsPage();
    void feedbackDialogGivesOrbAndQT();
    void feedbackPageOutsideTheProgramGetsNoObjects();
    void updateLogLoadsTheLogPage();
    void draggingMovesAFramelessDialog();

private:
    std::unique_ptr<TempProgramDir> m_dir;
};

void TestDialogs::initTestCase()
{
    // Registered once for every test in this class, before any dialog is built.
    registerProgramResources();
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    // Dialogs load their pages from this directory, for example html/feedback.html and the log
    // page.
    setProgramDir(m_dir->path());
}

void TestDialogs::cleanupTestCase()
{
    setProgramDir(QString());
}

void TestDialogs::windowFlags_data()
{
    QTest::addColumn<QString>("dialog");
    // ownWindow true means a top-level, always-on-top tool window; false means a child that is
    // drawn inside its parent.
    QTest::addColumn<bool>("ownWindow");
    QTest::newRow("about") << "about" << true;
    QTest::newRow("update log") << "log" << true;
    QTest::newRow("error") << "error" << true;
    QTest::newRow("warning") << "warning" << true;
    QTest::newRow("small task window") << "tasks" << false;
    QTest::newRow("feedback") << "feedback" << false;
}

void TestDialogs::windowFlags()
{
    QFETCH(QString, dialog);
    QFETCH(bool, ownWindow);
    // The parent owns every dialog created here, and they are deleted together with it when the
    // test ends.
    QWidget parent;
    QDialog *shown = nullptr;
    if (dialog == "about")
        shown = new aboutDialog(&parent);
    else if (dialog == "log")
        shown = new updateLogDialog(&parent);
    else if (dialog == "error")
        shown = new ErrorDialog(&parent);
    else if (dialog == "warning")
        shown = new warningDialog(&parent);
    else if (dialog == "tasks")
        shown = new aptTaskDialog(&parent);
    else
        shown = new FeedbackDialog(&parent);
    const Qt::WindowFlags flags = shown->windowFlags();
    QVERIFY(flags & Qt::FramelessWindowHint);
    if (ownWindow) {
        // WindowType_Mask keeps only the window type bits, so the type must be exactly Qt::Tool
        // and not just share bits with it.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(shown->isWindow());
    } else {
        QVERIFY(!shown->isWindow());
    }
}

void TestDialogs::warningCountsDownOnceASecond()
{
    // The test is the clock: a timer that never fires on its own, ticked by hand.
    QPointer<warningDialog> dialog = new warningDialog(nullptr, 24 * 3600 * 1000);
    // The countdown starts at 9 before any tick.
    QCOMPARE(dialog->okText(), QStringLiteral("继续(9)"));
    QCOMPARE(dialog->shownText(), QStringLiteral("软件中心正有任务在下载"));
    dialog->show();
    dialog->set_continue_button();
    QCOMPARE(dialog->okText(), QStringLiteral("继续(8)"));
    // Seven more ticks take it from 8 to 1, and the dialog is still open and counting.
    for (int i = 0; i < 7; ++i)
        dialog->set_continue_button();
    QCOMPARE(dialog->okText(), QStringLiteral("继续(1)"));
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isCountingDown());
    // The tick that reaches 0 both stops the countdown and closes the dialog.
    dialog->set_continue_button();
    QCOMPARE(dialog->okText(), QStringLiteral("继续(0)"));
    QVERIFY(!dialog->isCountingDown());
    QVERIFY(!dialog->isVisible());
    // Closing deletes the dialog.
    QTRY_VERIFY(dialog.isNull());
}

void TestDialogs::warningClosesItselfWhenTheCountdownEnds()
{
    // A 10 ms tick lets the whole countdown run out in about 100 ms.
    QPointer<warningDialog> dialog = new warningDialog(nullptr, 10);
    QStringList seen;
    QTimer watch;
    // Samples the button text every millisecond and records each new value, producing a run like
    // 9, 8, …, 1.
    connect(&watch, &QTimer::timeout, [&] {
        if (dialog && (seen.isEmpty() || seen.last() != dialog->okText()))
            seen << dialog->okText();
    });
    watch.start(1);
    dialog->show();
    QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }, kWaitMs));
    QCOMPARE(seen.first(), QStringLiteral("继续(9)"));
    // The last text sampled may be 1 or 0, because the dialog can close and be deleted before the
    // watch sees its final text.
    QVERIFY2(seen.last() == QStringLiteral("继续(0)") || seen.last() == QStringLiteral("继续(1)"),
             qPrintable(seen.join(',')));
}

void TestDialogs::warningShowsTheTaskCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("two tasks") << 2 << QStringLiteral("软件中心有2任务在进行,是否退出？");
    // A count of zero or below leaves the default text unchanged.
    QTest::newRow("none keeps the text") << 0 << QStringLiteral("软件中心正有任务在下载");
    QTest::newRow("negative keeps the text") << -1 << QStringLiteral("软件中心正有任务在下载");
}

void TestDialogs::warningShowsTheTaskCount()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    warningDialog dialog(nullptr);
    // The dialog lives on the stack, so delete-on-close is turned off; otherwise closing it would
    // delete a stack object.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.setTaskCount(count);
    QCOMPARE(dialog.shownText(), text);
}

void TestDialogs::warningQuitEndsTheEventLoopWithZero()
{
    QPointer<warningDialog> dialog = new warningDialog(nullptr);
    dialog->show();
    QEventLoop loop;
    // Fires only once loop.exec() is running, so the quit button's click lands while this loop is
    // the active one.
    QTimer::singleShot(0, dialog, [&] { dialog->findChild<QPushButton *>("cancleButton")->click(); });
    // If the click does not end the loop, this exits it with 7 and the comparison fails instead of
    // hanging the test.
    QTimer::singleShot(kWaitMs, &loop, [&] { loop.exit(7); });
    QCOMPARE(loop.exec(), 0);
    // By now the QPointer may already be null, and deleting null does nothing.
    delete dialog;
}

void TestDialogs::aboutDialogOpenFlagFollowsTheDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("cross") << "close";
    QTest::newRow("OK") << "closeButton";
}

void TestDialogs::aboutDialogOpenFlagFollowsTheDialog()
{
    QFETCH(QString, button);
    setAutoUpdate(true);
    // The open flag is shared by the whole class, so it must start false for each row.
    QVERIFY(!aboutDialog::isOpen());
    // With auto update on and no dialog open, an update prompt is allowed.
    QVERIFY(aboutDialog::mayPromptForUpdate());
    QPointer<aboutDialog> dialog = new aboutDialog(nullptr);
    QVERIFY(aboutDialog::isOpen());
    // While an about dialog exists, no prompt is allowed.
    QVERIFY(!aboutDialog::mayPromptForUpdate());
    QCOMPARE(dialog->findChild<QLabel *>("version")->text(), QStringLiteral("1.5.6i"));
    // The update button and its hint stay hidden until offerUpdate is called.
    QVERIFY(dialog->findChild<QPushButton *>("update")->isHidden());
    QVERIFY(dialog->findChild<QLabel *>("show")->isHidden());
    dialog->show();
    dialog->findChild<QPushButton *>(button)->click();
    // Either button clears the flag at once on the click, before the dialog's deferred deletion.
    QVERIFY(!aboutDialog::isOpen());
    QVERIFY(aboutDialog::mayPromptForUpdate());
    QTRY_VERIFY(dialog.isNull());

    setAutoUpdate(false);
    // With auto update off, a prompt is refused even though no dialog is open.
    QVERIFY(!aboutDialog::mayPromptForUpdate());
}

void TestDialogs::aboutDialogOffersAnUpdate()
{
    aboutDialog *dialog = new aboutDialog(nullptr);
    dialog->offerUpdate(QStringLiteral("1.6.0"));
    dialog->show();
    auto *update = dialog->findChild<QPushButton *>("update");
    QVERIFY(update->isVisible());
    QCOMPARE(update->text(), QStringLiteral("[更新至新版本1.6.0]"));
    auto *hint = dialog->findChild<QLabel *>("show");
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("发现新版本，可点击“更新至新版本\"进行更新"));
    // Destroyed other than by its buttons: the flag goes with it.
    delete dialog;
    QVERIFY(!aboutDialog::isOpen());
}

void TestDialogs::aboutUpdateButtonStartsTheUpdater()
{
    // A stand-in updater on PATH records its arguments.
    const QString bin = m_dir->filePath("bin");
    // The bin directory is placed at the front of PATH, so the dialog's updater command resolves
    // to this script, which writes its arguments into the record file.
    QVERIFY(QDir().mkpath(bin));
    const QString record = m_dir->filePath("updater.args");
    QVERIFY(m_dir->writeFile("bin/talsoftcenterupdater",
                             "#!/bin/sh\necho \"$@\" > '" + record.toUtf8() + "'\n"));
    QFile::setPermissions(bin + "/talsoftcenterupdater", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + oldPath);

    QPointer<aboutDialog> dialog = new aboutDialog(nullptr);
    dialog->offerUpdate(QStringLiteral("1.6.0"));
    dialog->show();
    dialog->findChild<QPushButton *>("update")->click();
    // The updater runs as a separate process, so the test waits for the record file to be filled.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(record).size() > 0; }, kWaitMs));
    QFile args(record);
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The only argument the updater receives is this program's own pid.
    QCOMPARE(args.readAll().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
    QVERIFY(dialog->isVisible()); // the dialog stays open
    // PATH is restored so later tests are not affected.
    qputenv("PATH", oldPath);
    delete dialog;
}

void TestDialogs::errorDialogNamesTheRepairCommand()
{
    ErrorDialog dialog;
    QCOMPARE(dialog.shownText(), QString::fromUtf8(ErrorDialog::kSentence));
    QVERIFY(dialog.shownText().contains(QStringLiteral("“sudo apt-get -f install”")));
}

void TestDialogs::smallTaskWindowShowsItsPageWithQT()
{
    QWidget window;
    window.resize(800, 600);
    auto *tasks = new aptTaskDialog(&window);
    QCOMPARE(tasks->size(), QSize(361, 384));
    // The web view is one pixel narrower and shorter than the dialog.
    QCOMPARE(tasks->webView()->geometry(), QRect(0, 0, 360, 383));
    JSCallQT pageObject;
    pageObject.setObjectName(QStringLiteral("page object"));
    tasks->setJSCallQT(&pageObject);
    // The page is made when the window is first shown, not before.
    QVERIFY(!tasks->hasPage());
    window.show();
    tasks->show();
    QVERIFY(tasks->hasPage());
    // An alpha of 0 in the page's Base brush makes the page background transparent.
    QCOMPARE(tasks->webView()->page()->palette().brush(QPalette::Base).color().alpha(), 0);
    QVERIFY(waitForLoad(tasks->webView(), QStringLiteral("list_apttasks_small.html")));
    QCOMPARE(evaluate(tasks->webView(), "QT.objectName"), QStringLiteral("page object"));
    // A new script context gets the object again.
    tasks->webView()->reload();
    QVERIFY(waitForLoad(tasks->webView(), QStringLiteral("list_apttasks_small.html")));
    QCOMPARE(evaluate(tasks->webView(), "typeof QT === 'object' ? QT.objectName : 'missing'"),
             QStringLiteral("page object"));
}

void TestDialogs::smallTaskWindowKeepsReportsSentBeforeItsPage()
{
    // Reports reach a window that has never been shown: the first one makes
    // the page, and every one is shown once the page has loaded, in order,
    // after the page read the (here empty) task list itself.
    QWidget window;
    auto *tasks = new aptTaskDialog(&window);
    JSCallQT pageObject;
    tasks->setJSCallQT(&pageObject);
    QWebView mainView;
    // The task script runner sends every script meant for the task list into the small window's
    // page.
    QTCallJS calls(&mainView, tasks->webView());
    calls.setTaskScriptRunner([tasks](const QString &script) { tasks->runPageScript(script); });
    QVERIFY(!tasks->hasPage());
    // Each report sends a single task as a catalogue list; softwareStatus is 3 for "success" and 2
    // for any other status.
    const auto report = [&](const QString &name, const QString &status, int percent) {
        ISoftwareModel task;
        task.software = name;
        task.title = name;
        task.APT_CMD = QStringLiteral("install");
        task.APT_EXEC_STATUS = status;
        task.PROGRESS = percent;
        task.softwareStatus = status == QLatin1String("success") ? 3 : 2;
        calls.receiveAllMSGsFromQT(JsonForms::catalogueList({task}));
    };
    report(QStringLiteral("swc-first"), QStringLiteral("inprogress"), 10);
    QVERIFY(tasks->hasPage());
    report(QStringLiteral("swc-second"), QStringLiteral("inprogress"), 20);
    // swc-first is reported a second time, which updates its row instead of adding one, so the
    // page ends with two rows in the order they were first reported.
    report(QStringLiteral("swc-first"), QStringLiteral("success"), 100);
    QVERIFY(waitForLoad(tasks->webView(), QStringLiteral("list_apttasks_small.html")));
    QTRY_COMPARE(evaluate(tasks->webView(),
                          "Array.prototype.map.call(document.querySelectorAll('.task[data-software]'),"
                          " function (e) { return e.getAttribute('data-software'); }).join(',')"),
                 QStringLiteral("swc-first,swc-second"));
    // Once loaded, a report goes straight in.
    report(QStringLiteral("swc-third"), QStringLiteral("inprogress"), 5);
    // evaluate() converts the JavaScript number to text, so the expected count is the string "3".
    QTRY_COMPARE(evaluate(tasks->webView(), "document.querySelectorAll('.task[data-software]').length"),
                 QStringLiteral("3"));
    // All three rows were filled even though the window was never shown.
    QVERIFY(!tasks->isVisible());
}

void TestDialogs::feedbackDialogGivesOrbAndQT()
{
    QWidget window;
    window.setObjectName("the window");
    auto *feedback = new FeedbackDialog(&window);
    JSCallQT pageObject;
    pageObject.setObjectName(QStringLiteral("page object"));
    feedback->setJSCallQT(&pageObject);
    // setOrb exposes the given widget to the page as Orb, next to QT.
    feedback->setOrb(&window);
    // The page lies in the program's html directory, where both objects are handed to it.
    feedback->webView()->load(QUrl::fromLocalFile(m_dir->filePath("html/feedback.html")));
    QVERIFY(waitForLoad(feedback->webView(), QStringLiteral("feedback.html")));
    QCOMPARE(evaluate(feedback->webView(), "QT.objectName"), QStringLiteral("page object"));
    QCOMPARE(evaluate(feedback->webView(), "Orb.objectName"), QStringLiteral("the window"));
    window.show();
    feedback->show();
    feedback->findChild<QPushButton *>("close")->click();
    QVERIFY(!feedback->isVisible());
}

void TestDialogs::feedbackPageOutsideTheProgramGetsNoObjects()
{
    QTemporaryDir elsewhere;
    QFile page(elsewhere.filePath("feedback.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body>a page from elsewhere</body></html>");
    page.close();
    QWidget window;
    auto *feedback = new FeedbackDialog(&window);
    JSCallQT pageObject;
    feedback->setJSCallQT(&pageObject);
    feedback->webView()->load(QUrl::fromLocalFile(page.fileName()));
    QVERIFY(waitForLoad(feedback->webView(), QStringLiteral("feedback.html")));
    // A page outside the program directory gets neither object, so both typeof checks give
    // "undefined".
    QCOMPARE(evaluate(feedback->webView(), "typeof QT + ' ' + typeof Orb"), QStringLiteral("undefined undefined"));
}

void TestDialogs::updateLogLoadsTheLogPage()
{
    QPointer<updateLogDialog> log = new updateLogDialog(nullptr);
    log->loadLog();
    QVERIFY(waitForLoad(log->webView(), QStringLiteral("log.html")));
    log->show();
    log->findChild<QPushButton *>("closeButton")->click();
    // The close button closes the log dialog and it is deleted later, so the pointer clears on a
    // retry.
    QTRY_VERIFY(log.isNull());
}

void TestDialogs::draggingMovesAFramelessDialog()
{
    ErrorDialog dialog;
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    // The press at (10,10) sets the drag's starting point.
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPoint(40, 30), dialog.mapToGlobal(QPoint(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    // A move to (40,30) while the left button is held shifts the dialog by the same amount,
    // (30,20).
    QCOMPARE(dialog.pos(), start + QPoint(30, 20));
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    // Released: a move without the drag does nothing.
    const QPoint dropped = dialog.pos();
    QMouseEvent hover(QEvent::MouseMove, QPoint(80, 80), dialog.mapToGlobal(QPoint(80, 80)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The event still reports the left button as held, but after the release the dialog ignores
    // the move.
    QApplication::sendEvent(&dialog, &hover);
    QCOMPARE(dialog.pos(), dropped);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
