/*
 * Runs the program's main window inside the test process on a private copy of the program folder,
 * and drives its web pages. openWindow() does the start-up in order: private system bus, program
 * folder, database connections and tables, window, then a wait for the home page. The query and
 * input methods go through view() and need that window. A failing step records its message through
 * fail(), and only the first message is kept, so errorString() names the step that broke first.
 */
#include "PageSession.h"

#include "Screenshot.h"
#include "WindowWorld.h"

#include "app/DbSchema.h"
#include "base/Globals.h"
#include "store/DbConnection.h"
#include "ui/MainWindow.h"

#include <QProcess>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

PageSession::PageSession()
{
    if (!m_dir.isValid())
        fail(QStringLiteral("could not copy the staged program directory"));
}

PageSession::~PageSession()
{
    // The world, and with it the window, goes first while the program folder is still set; only
    // then is the folder setting emptied.
    m_world.reset();
    setProgramDir(QString());
}

bool PageSession::isValid() const
{
    return m_error.isEmpty();
}

QString PageSession::errorString() const
{
    return m_error;
}

QString PageSession::path() const
{
    return m_dir.path();
}

bool PageSession::fail(const QString &message)
{
    // Returns false so callers can write return fail(...); a later failure never overwrites the
    // first message.
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

bool PageSession::writeCatalogue(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    // Merging the channels lets the failure message below carry the tool's error output too.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(SWC_BINARY_DIR "/tools/swcenter-catalogue"),
               QStringList{QStringLiteral("--from-apt"), m_dir.path()} + arguments);
    // Fails on a two-minute time-out, a crash or any nonzero exit code.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return fail(QStringLiteral("swcenter-catalogue failed: ") + QString::fromLocal8Bit(tool.readAll()));
    return true;
}

void PageSession::registerConnections()
{
    addProgramConnections(m_dir.path());
    DbSchema::createTables();
}

bool PageSession::openWindow(const QSize &size)
{
    // Stops at once when the constructor or a catalogue run has already failed.
    if (!isValid())
        return false;
    // Whatever the window asks of the system bus goes to the test's own.
    if (!processPrivateSystemBus().start())
        return fail(QStringLiteral("no private system bus"));
    setProgramDir(m_dir.path());
    registerConnections();
    offlineState = -1;
    // The session sets the connection status itself; the connectivity watch
    // would find no publishing server here and take the window offline.
    qputenv("SWCENTER_DEMO_STATUS", "0");
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    if (!m_world->show(WindowWorld::Frameless))
        return fail(QStringLiteral("the main window was not shown"));
    m_window->resize(size);
    m_world->duties().sources->changeStatus(0);
    if (!waitForPage(QStringLiteral("home.html"), 30000))
        return fail(QStringLiteral("the home page did not load: ") + currentPage());
    if (!waitFor(QStringLiteral("document.querySelectorAll('.side-item.category').length > 1"), 30000))
        return fail(QStringLiteral("the home page shows no categories: ") + text(QStringLiteral("body")));
    return true;
}

const ProgramServices::Duties &PageSession::duties() const
{
    return m_world->duties();
}

MainWindow *PageSession::window() const
{
    return m_window;
}

QWebView *PageSession::view() const
{
    return m_window ? m_window->webView() : nullptr;
}

QVariant PageSession::eval(const QString &script) const
{
    // Needs an open window: view() is null before openWindow().
    return view()->page()->mainFrame()->evaluateJavaScript(script);
}

bool PageSession::waitFor(const QString &condition, int timeoutMs) const
{
    // qWaitFor processes events between polls, so the page keeps running while the script is
    // evaluated again until it yields true or the time runs out.
    return QTest::qWaitFor([&] { return eval(condition).toBool(); }, timeoutMs);
}

QString PageSession::currentPage() const
{
    return view() ? view()->url().fileName() : QString();
}

bool PageSession::waitForPage(const QString &fileName, int timeoutMs) const
{
    return QTest::qWaitFor(
        [&] {
            // The file name and the page's mounted app must both hold; a matching URL alone does
            // not count.
            return currentPage() == fileName && eval(QStringLiteral("document.readyState === 'complete' && "
                                                                    "!!window.app && !!window.app._isMounted")).toBool();
        },
        timeoutMs);
}

int PageSession::count(const QString &selector) const
{
    return view()->page()->mainFrame()->findAllElements(selector).count();
}

QString PageSession::text(const QString &selector) const
{
    return view()->page()->mainFrame()->findFirstElement(selector).toPlainText().trimmed();
}

bool PageSession::click(const QString &selector) const
{
    QWebElement element = view()->page()->mainFrame()->findFirstElement(selector);
    if (element.isNull())
        return false;
    // Scrolls so the element's bottom edge lines up with the visible area, then waits for the
    // scroll to take effect before measuring.
    element.evaluateJavaScript(QStringLiteral("this.scrollIntoView(false)"));
    QTest::qWait(50);
    const QRect box = element.geometry();
    if (box.isEmpty())
        return false;
    // Geometry is in page coordinates; subtracting the scroll offset gives view coordinates, e.g.
    // centre (400, 900) with scroll (0, 600) clicks at (400, 300).
    const QPoint at = box.center() - view()->page()->mainFrame()->scrollPosition();
    QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(50);
    return true;
}

bool PageSession::typeInto(const QString &selector, const QString &text) const
{
    if (!click(selector))
        return false;
    // Typing replaces what the box held, as after a triple click.
    QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
    // Each character is its own key click; for gimp\r that is four letters and then Enter.
    for (const QChar c : text) {
        if (c == QLatin1Char('\r'))
            QTest::keyClick(view(), Qt::Key_Return);
        else
            QTest::keyClicks(view(), QString(c));
    }
    QTest::qWait(50);
    return true;
}

QString PageSession::screenshot(const QString &name, const QSize &size) const
{
    const QSize before = m_window->size();
    m_window->resize(size);
    // Waits for the resized window to repaint before the picture; the file name comes out as e.g.
    // home-1280x800, and the former size is restored afterwards.
    QTest::qWait(400);
    const QString path =
        saveScreenshot(m_window, QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
    m_window->resize(before);
    QTest::qWait(200);
    return path;
}
