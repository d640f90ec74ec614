// The feedback dialog's page on the real window: the mail, built by the
// program to the deployment's address, goes to the desktop's mail program
// when one is set up (a stand-in handler registered
// the freedesktop way, reached through xdg-open), and without one the page
// says so and shows the address instead of claiming it was sent; the
// comment menu's paste and cut act on the feedback page that opened it.
// Orb.openURL hands on only web addresses.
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
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {
// Upper bound for every wait on the page, the handler's record file or the first check. Each wait
// ends as soon as its condition holds.
const int kWaitMs = 30000;
// Handed to the program through SWC_FEEDBACK_ADDRESS, and expected back both in the page's address
// field and as the mail's recipient.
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
    void pageTextCannotAddRecipientsOrAttachments();
    void onlyWebAddressesAreHandedOn_data();
    void onlyWebAddressesAreHandedOn();
    void commentMenuActsOnTheFeedbackPage();

private:
    // Evaluates script in the feedback page's main frame, so it needs m_view, which init sets.
    QVariant js(const QString &script) const;
    // The id is pasted into the script as it is. A JavaScript null for an absent element comes
    // back as an empty string.
    QString text(const QString &elementId) const;
    // Sets the page's model value inside single quotes, then waits until the page's message box
    // shows the same text.
    void typeMessage(const QString &message);
    // A handler of the scheme in the test's own desktop folders that
    // writes the address it gets into the record file.
    void registerHandler(const QString &scheme, const QString &record);
    // The mail handler, recording into "mail-address".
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
    // Set before DeploymentSettings::load so that the settings installed next are loaded with the
    // test address in the environment.
    qputenv("SWC_FEEDBACK_ADDRESS", kAddress.toUtf8());
    DeploymentSettings::load(QString()).install();
    // Starts the window in the state the main-window tests treat as offline.
    offlineState = -1;
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    QVERIFY(m_world->show());
    // Cases begin only after the window's first check has finished, so they do not race it.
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
    // Loading again with the variable unset installs settings without the test address.
    DeploymentSettings::load(QString()).install();
}

void TestFeedbackDialog::init()
{
    // Desktop folders of the test's own: no mail program unless a case
    // registers one.
    m_desktop = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(m_desktop->filePath("config")) && QDir().mkpath(m_desktop->filePath("data/applications")));
    // All four XDG variables point into the temporary folders, so system-wide desktop entries and
    // mimeapps.list files are not seen. Only what a case registers exists.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_desktop->filePath("config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_desktop->filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_desktop->filePath("data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_desktop->filePath("data")));
    // xdg-open hands addresses to desktop handlers only with a display.
    qputenv("DISPLAY", ":swc-test");

    // The page is opened through the about menu's feedback action, the same way the user opens it.
    auto *menuButton = m_window->findChild<QPopButton *>("about");
    menuButton->feedbackAction()->trigger();
    m_view = m_window->feedbackDialog()->webView();
    // The JavaScript helpers need the finished document and its window.app object, so the case
    // waits for both.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_view->url().fileName() == QLatin1String("feedback.html")
                && js("document.readyState").toString() == "complete" && js("!!window.app").toBool();
        },
        kWaitMs));
}

void TestFeedbackDialog::cleanup()
{
    // Closing the page here lets the next init open it fresh. Deleting the temporary folder
    // afterwards removes every handler and record file.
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

void TestFeedbackDialog::registerHandler(const QString &scheme, const QString &record)
{
    // The script writes its first argument with printf %s and no newline, so the record file holds
    // exactly the address it was given.
    const QString program = m_desktop->filePath("handler-" + scheme);
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf %s \"$1\" > '" + QFile::encodeName(record) + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The desktop entry claims the x-scheme-handler type for the scheme, and %u in Exec passes the
    // address as the script's argument.
    QFile entry(m_desktop->filePath("data/applications/swc-test-" + scheme + ".desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Test " + scheme.toUtf8() + "\nMimeType=x-scheme-handler/"
                + scheme.toUtf8() + ";\nExec=" + QFile::encodeName(program) + " %u\n");
    entry.close();
    QFile defaults(m_desktop->filePath("config/mimeapps.list"));
    // The section header is written only when the file is new; each later call appends one line.
    // Registering seven schemes therefore gives one section with seven defaults.
    const bool fresh = !defaults.exists();
    QVERIFY(defaults.open(QIODevice::Append));
    if (fresh)
        defaults.write("[Default Applications]\n");
    defaults.write("x-scheme-handler/" + scheme.toUtf8() + "=swc-test-" + scheme.toUtf8() + ".desktop\n");
    defaults.close();
}

void TestFeedbackDialog::registerMailHandler()
{
    registerHandler(QStringLiteral("mailto"), m_desktop->filePath("mail-address"));
    // Confirms the program's own lookup finds the entry just written.
    QCOMPARE(DesktopMailHandler::configuredHandler(), QStringLiteral("swc-test-mailto.desktop"));
}

void TestFeedbackDialog::withoutMailProgramTheAddressIsShownNotSent()
{
    // With fresh folders, no mail program is configured.
    QCOMPARE(DesktopMailHandler::configuredHandler(), QString());
    typeMessage(QStringLiteral("the list is empty"));
    js("document.getElementById('send').click()");
    QVERIFY(QTest::qWaitFor([&] { return js("!!document.getElementById('no-mail')").toBool(); }, kWaitMs));
    QVERIFY(text("no-mail").contains(QStringLiteral("没有找到可以发送邮件的程序")));
    QCOMPARE(js("document.getElementById('address').value").toString(), kAddress);
    // The "sent" marker must be absent or falsy, so the page does not claim the mail went out.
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
    // xdg-open starts the handler apart from the test, so the file is read only after it has
    // content.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(record).size() > 0; }, kWaitMs));
    QFile got(record);
    QVERIFY(got.open(QIODevice::ReadOnly));
    const QString address = QString::fromUtf8(got.readAll());
    // The recipient comes right after mailto:, the subject is the first parameter, and the spaces
    // in the message appear as %20 in the body.
    QVERIFY2(address.startsWith(QStringLiteral("mailto:") + kAddress + QStringLiteral("?subject=")), qPrintable(address));
    QVERIFY(address.contains(QStringLiteral("please%20add%20a%20game")));
}

void TestFeedbackDialog::pageTextCannotAddRecipientsOrAttachments()
{
    registerMailHandler();
    // The message and the kind both contain '&' and parameter names. They must stay inside their
    // values instead of becoming new query parameters.
    typeMessage(QStringLiteral("hi&attach=/etc/passwd&cc=x@example.org"));
    js("app.kind = '问题报告&bcc=y@example.org'");
    js("document.getElementById('send').click()");
    QVERIFY(QTest::qWaitFor([&] { return js("!!document.getElementById('sent')").toBool(); }, kWaitMs));
    const QString record = m_desktop->filePath("mail-address");
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(record).size() > 0; }, kWaitMs));
    QFile got(record);
    QVERIFY(got.open(QIODevice::ReadOnly));
    const QUrl mail(QString::fromUtf8(got.readAll()));
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), kAddress);
    const QUrlQuery query(mail);
    // Exactly two items, subject and body, means no cc, bcc or attach parameter was formed from
    // the page's text.
    QCOMPARE(query.queryItems().size(), 2);
    // The subject is the kind behind a fixed prefix, with its '&bcc=…' kept as plain text.
    QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("软件中心问题报告&bcc=y@example.org"));
    QVERIFY(query.queryItemValue("body", QUrl::FullyDecoded)
                .startsWith(QStringLiteral("hi&attach=/etc/passwd&cc=x@example.org")));
}

// Only http and https addresses with a host are expected to be handed on; every other row expects
// openURL to return false.
void TestFeedbackDialog::onlyWebAddressesAreHandedOn_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("http") << "http://www.example.org/app" << true;
    QTest::newRow("https with a query") << "https://www.example.org/app?lang=zh&x=1" << true;
    QTest::newRow("mail") << "mailto:help@example.org" << false;
    QTest::newRow("mail with parts") << "mailto:help@example.org?attach=/etc/passwd&cc=a@b&body=x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false;
    QTest::newRow("ftp") << "ftp://ftp.example.org/" << false;
    // Has the http scheme but no host, so the scheme alone is not enough to be handed on.
    QTest::newRow("http without a host") << "http:/etc/passwd" << false;
    QTest::newRow("relative") << "/etc/passwd" << false;
    QTest::newRow("empty") << "" << false;
}

void TestFeedbackDialog::onlyWebAddressesAreHandedOn()
{
    QFETCH(QString, url);
    QFETCH(bool, handedOn);
    // Every scheme has a handler that records what it got.
    const QString record = m_desktop->filePath("handed-on");
    for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "data", "ftp"})
        registerHandler(QString::fromLatin1(scheme), record);
    QCOMPARE(m_window->orb()->openURL(url), handedOn);
    if (handedOn) {
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(record).size() > 0; }, kWaitMs));
        QFile got(record);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(QUrl(QString::fromUtf8(got.readAll())), QUrl(url));
    } else {
        // For refused addresses, the case gives handlers a second to run before checking that
        // nothing was written.
        QTest::qWait(1000);
        QVERIFY(!QFileInfo::exists(record));
    }
}

void TestFeedbackDialog::commentMenuActsOnTheFeedbackPage()
{
    typeMessage(QStringLiteral("hello world"));
    // The page's own menu request, with "world" selected.
    js("var b = document.getElementById('message'); b.focus(); b.setSelectionRange(6, 11); app.menu()");
    QCOMPARE(m_window->orb()->menuText(), QStringLiteral("world"));
    // Cut puts "world" on the clipboard and leaves "hello " in the page's model.
    m_window->orb()->commentCut();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world"));
    QVERIFY(QTest::qWaitFor([&] { return js("app.message").toString() == QLatin1String("hello "); }, kWaitMs));

    // Chinese characters, a double quote, an apostrophe and a backslash must reach the page
    // unchanged through paste.
    QApplication::clipboard()->setText(QStringLiteral("你好\"'\\"));
    // An empty selection at 6 puts the caret at the end of "hello ", where the paste goes.
    js("var b = document.getElementById('message'); b.setSelectionRange(6, 6); app.menu()");
    m_window->orb()->commentPaste();
    QVERIFY(QTest::qWaitFor([&] { return js("app.message").toString() == QStringLiteral("hello 你好\"'\\"); },
                            kWaitMs));
}

QTEST_MAIN(TestFeedbackDialog)
#include "test_feedback_dialog.moc"
