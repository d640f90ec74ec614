// The feedback dialog's page on the real window: the mail goes to the
// desktop's mail program when one is set up (a stand-in handler registered
// the freedesktop way, reached through xdg-open), and without one the page
// says so and shows the address instead of claiming it was sent; the
// comment menu's paste and cut act on the feedback page that opened it.
#include "TempProgramDir.h"
#include "StoreFixture.h"
#include "WindowWorld.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "bridge/DesktopMailHandler.h"
#include "ui/FeedbackDialog.h"
#include "ui/MainWindow.h"
#include "bridge/Orb.h"
#include "ui/QPopButton.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {
const int kWaitMs = 30000;
const QString kAddress = QStringLiteral("help@example.org");
}

class TestFeedbackDialog final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void withoutMailProgramTheAddressIsShownNotSent();
    void withMailProgramTheMailGoesToIt();
    void onlyWebAndMailAddressesAreHandedOn();
    void commentMenuActsOnTheFeedbackPage();

private:
    QVariant js(const QString &script) const;
    QString text(const QString &elementId) const;
    void typeMessage(const QString &message);
    // A mail handler for mailto: in the test's own desktop folders that
    // writes the address it gets into a file.
    void registerMailHandler();

    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    std::unique_ptr<QTemporaryDir> m_desktop;
    MainWindow *m_window = nullptr;
    QWebView *m_view = nullptr;
};

void TestFeedbackDialog::initTestCase()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    setProgramDir(m_dir->path());
    qputenv("SWC_FEEDBACK_ADDRESS", kAddress.toUtf8());
    DeploymentSettings::load(QString()).install();
    offlineState = -1;
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    QVERIFY(m_world->show());
    QVERIFY(m_world->waitForFirstCheck(kWaitMs));
}

void TestFeedbackDialog::cleanupTestCase()
{
    m_world.reset();
    m_window = nullptr;
    m_dir.reset();
    m_store.reset();
    setProgramDir(QString());
    qunsetenv("SWC_FEEDBACK_ADDRESS");
    DeploymentSettings::load(QString()).install();
}

void TestFeedbackDialog::init()
{
    // Desktop folders of the test's own: no mail program unless a case
    // registers one.
    m_desktop = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(m_desktop->filePath("config")) && QDir().mkpath(m_desktop->filePath("data/applications")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_desktop->filePath("config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_desktop->filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_desktop->filePath("data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_desktop->filePath("data")));
    // xdg-open hands addresses to desktop handlers only with a display.
    qputenv("DISPLAY", ":swc-test");

    auto *menuButton = m_window->findChild<QPopButton *>("about");
    menuButton->feedbackAction()->trigger();
    m_view = m_window->feedbackDialog()->webView();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_view->url().fileName() == QLatin1String("feedback.html")
                && js("document.readyState").toString() == "complete" && js("!!window.app").toBool();
        },
        kWaitMs));
}

void TestFeedbackDialog::cleanup()
{
    m_window->orb()->closeFeedback();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS", "DISPLAY"})
        qunsetenv(name);
    m_desktop.reset();
}

QVariant TestFeedbackDialog::js(const QString &script) const
{
    return m_view->page()->mainFrame()->evaluateJavaScript(script);
}

QString TestFeedbackDialog::text(const QString &elementId) const
{
    return js(QStringLiteral("(function(){var e=document.getElementById('%1');return e?e.textContent:null;})()")
                  .arg(elementId))
        .toString();
}

void TestFeedbackDialog::typeMessage(const QString &message)
{
    js(QStringLiteral("app.message = %1").arg(QStringLiteral("'") + message + QStringLiteral("'")));
    QVERIFY(QTest::qWaitFor([&] { return js("document.getElementById('message').value").toString() == message; },
                            kWaitMs));
}

void TestFeedbackDialog::registerMailHandler()
{
    const QString record = m_desktop->filePath("mail-address");
    const QString program = m_desktop->filePath("mail-program");
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf %s \"$1\" > '" + QFile::encodeName(record) + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile entry(m_desktop->filePath("data/applications/swc-test-mail.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Test mail\nMimeType=x-scheme-handler/mailto;\n"
                "Exec=" + QFile::encodeName(program) + " %u\n");
    entry.close();
    QFile defaults(m_desktop->filePath("config/mimeapps.list"));
    QVERIFY(defaults.open(QIODevice::WriteOnly));
    defaults.write("[Default Applications]\nx-scheme-handler/mailto=swc-test-mail.desktop\n");
    defaults.close();
    QCOMPARE(DesktopMailHandler::configuredHandler(), QStringLiteral("swc-test-mail.desktop"));
}

void TestFeedbackDialog::withoutMailProgramTheAddressIsShownNotSent()
{
    QCOMPARE(DesktopMailHandler::configuredHandler(), QString());
    typeMessage(QStringLiteral("the list is empty"));
    js("document.getElementById('send').click()");
    QVERIFY(QTest::qWaitFor([&] { return js("!!document.getElementById('no-mail')").toBool(); }, kWaitMs));
    QVERIFY(text("no-mail").contains(QStringLiteral("没有找到可以发送邮件的程序")));
    QCOMPARE(js("document.getElementById('address').value").toString(), kAddress);
    QVERIFY(js("document.getElementById('sent')").isNull() || !js("!!document.getElementById('sent')").toBool());
}

void TestFeedbackDialog::withMailProgramTheMailGoesToIt()
{
    registerMailHandler();
    typeMessage(QStringLiteral("please add a game"));
    js("document.getElementById('send').click()");
    QVERIFY(QTest::qWaitFor([&] { return js("!!document.getElementById('sent')").toBool(); }, kWaitMs));
    QVERIFY(!js("!!document.getElementById('no-mail')").toBool());
    const QString record = m_desktop->filePath("mail-address");
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(record).size() > 0; }, kWaitMs));
    QFile got(record);
    QVERIFY(got.open(QIODevice::ReadOnly));
    const QString address = QString::fromUtf8(got.readAll());
    QVERIFY2(address.startsWith(QStringLiteral("mailto:") + kAddress + QStringLiteral("?subject=")), qPrintable(address));
    QVERIFY(address.contains(QStringLiteral("please%20add%20a%20game")));
}

void TestFeedbackDialog::onlyWebAndMailAddressesAreHandedOn()
{
    registerMailHandler();
    QCOMPARE(m_window->orb()->openURL(QStringLiteral("file:///etc/passwd")), false);
    QCOMPARE(m_window->orb()->openURL(QStringLiteral("javascript:alert(1)")), false);
    QCOMPARE(m_window->orb()->openURL(QStringLiteral("mailto:") + kAddress), true);
}

void TestFeedbackDialog::commentMenuActsOnTheFeedbackPage()
{
    typeMessage(QStringLiteral("hello world"));
    // The page's own menu request, with "world" selected.
    js("var b = document.getElementById('message'); b.focus(); b.setSelectionRange(6, 11); app.menu()");
    QCOMPARE(m_window->orb()->menuText(), QStringLiteral("world"));
    m_window->orb()->commentCut();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world"));
    QVERIFY(QTest::qWaitFor([&] { return js("app.message").toString() == QLatin1String("hello "); }, kWaitMs));

    QApplication::clipboard()->setText(QStringLiteral("你好\"'\\"));
    js("var b = document.getElementById('message'); b.setSelectionRange(6, 6); app.menu()");
    m_window->orb()->commentPaste();
    QVERIFY(QTest::qWaitFor([&] { return js("app.message").toString() == QStringLiteral("hello 你好\"'\\"); },
                            kWaitMs));
}

QTEST_MAIN(TestFeedbackDialog)
#include "test_feedback_dialog.moc"
