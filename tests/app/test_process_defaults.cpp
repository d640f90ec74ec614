// The process settings made before the application object exists: the web
// engine runs the pages' scripts without its JIT compilers (no executable
// memory of its own), a value the user set is left alone, and the programs
// started from here get the session's environment, not these settings;
// large blocks of memory go back to the system when freed.
#include "app/ProcessDefaults.h"
#include "XvfbDisplay.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QWidget>

#include <malloc.h>

#include <cstdlib>

class TestProcessDefaults : public QObject
{
    Q_OBJECT

private slots:
    void scriptsRunWithoutCompiledCode();
    void valuesTheUserSetAreKept();
    void startedProgramsGetTheSessionEnvironment();
    void windowsMadeLaterLoadNoOpenGLDriver();
    void largeBlocksKeepMappingsOfTheirOwn();
};

namespace {

// Bytes of anonymous memory the process may execute: where a JIT compiler
// writes its code.
qint64 executableAnonymousBytes()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    qint64 bytes = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || fields.at(1).size() < 3 || fields.at(1).at(2) != 'x')
            continue;
        if (fields.size() >= 6 && !fields.at(5).isEmpty())
            continue; // a file, or [vdso] and the like
        const QList<QByteArray> range = fields.at(0).split('-');
        bytes += range.at(1).toLongLong(nullptr, 16) - range.at(0).toLongLong(nullptr, 16);
    }
    return bytes;
}

// Whether the system's OpenGL driver (Mesa's, on this X server) is loaded.
bool openGLDriverLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = maps.readAll();
    return text.contains("GLX_mesa") || text.contains("_dri.so") || text.contains("libLLVM");
}

void restore(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

void TestProcessDefaults::scriptsRunWithoutCompiledCode()
{
    const qint64 before = executableAnonymousBytes();
    QVERIFY(before >= 0);
    QWebView view;
    QSignalSpy loaded(&view, &QWebView::loadFinished);
    // A loop hot enough for every compiler tier of the engine.
    view.setHtml(QStringLiteral("<html><body><script>"
                                "function step(i) { return (i * 7) % 13; }"
                                "var sum = 0; for (var i = 0; i < 2000000; ++i) sum += step(i);"
                                "</script></body></html>"));
    QVERIFY(!loaded.isEmpty() || loaded.wait(60000));
    QCOMPARE(view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("sum")).toDouble(), 11999995.0);
    QCOMPARE(executableAnonymousBytes(), before);
}

void TestProcessDefaults::valuesTheUserSetAreKept()
{
    const QByteArray jit = qgetenv("JSC_useJIT");
    const QByteArray gl = qgetenv("QT_XCB_GL_INTEGRATION");
    qputenv("JSC_useJIT", "true");
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    ProcessDefaults::apply();
    ProcessDefaults::releaseFromEnvironment();
    QCOMPARE(qgetenv("JSC_useJIT"), QByteArray("true"));
    QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("xcb_egl"));
    restore("JSC_useJIT", jit);
    restore("QT_XCB_GL_INTEGRATION", gl);
}

void TestProcessDefaults::startedProgramsGetTheSessionEnvironment()
{
    // main() released the settings as the program does once its window's
    // page exists; the scripts above still ran without compiled code.
    QVERIFY(!qEnvironmentVariableIsSet("JSC_useJIT"));
    QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    QProcess env;
    env.start(QStringLiteral("/usr/bin/env"), QStringList());
    QVERIFY(env.waitForFinished(10000));
    const QByteArray seen = env.readAllStandardOutput();
    QVERIFY(seen.contains("PATH="));
    QVERIFY2(!seen.contains("JSC_useJIT="), seen.constData());
    QVERIFY2(!seen.contains("QT_XCB_GL_INTEGRATION="), seen.constData());
}

void TestProcessDefaults::windowsMadeLaterLoadNoOpenGLDriver()
{
    // main() made no window before it released the settings.
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!openGLDriverLoaded());
}

void TestProcessDefaults::largeBlocksKeepMappingsOfTheirOwn()
{
    // Freeing a large mapped block would make the allocator carve later
    // blocks of up to its size from an arena, where what they leave behind
    // stays resident.
    void *large = std::malloc(8 << 20);
    QVERIFY(large);
    static_cast<char *>(large)[0] = 1;
    std::free(large);
    const size_t mappedBefore = mallinfo2().hblkhd;
    const size_t size = 2 * ProcessDefaults::kOwnMappingBytes;
    void *block = std::malloc(size);
    QVERIFY(block);
    const size_t mapped = mallinfo2().hblkhd - mappedBefore;
    std::free(block);
    QVERIFY2(mapped >= size, qPrintable(QString::number(mapped)));
    QCOMPARE(mallinfo2().hblkhd, mappedBefore);
}

int main(int argc, char **argv)
{
    // Real X windows: the platform makes its OpenGL choice there.
    XvfbDisplay xvfb;
    if (!xvfb.start())
        return 2;
    // As the program does: before the application object, with the
    // environment's own values out of the way.
    qunsetenv("JSC_useJIT");
    qunsetenv("QT_XCB_GL_INTEGRATION");
    ProcessDefaults::apply();
    if (qgetenv("JSC_useJIT") != "false" || qgetenv("QT_XCB_GL_INTEGRATION") != "none")
        return 1;
    QApplication app(argc, argv);
    // The window's page: the web engine reads its options when it is made,
    // and the program then takes its settings out of the environment.
    QWebPage firstPage;
    firstPage.mainFrame();
    ProcessDefaults::releaseFromEnvironment();
    TestProcessDefaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_process_defaults.moc"
