// The process settings made before the application object exists: the web
// engine runs the pages' scripts without its JIT compilers (no executable
// memory of its own), and a value the user set is left alone.
#include "app/ProcessDefaults.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

class TestProcessDefaults : public QObject
{
    Q_OBJECT

private slots:
    void scriptsRunWithoutCompiledCode();
    void valuesTheUserSetAreKept();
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
    QCOMPARE(qgetenv("JSC_useJIT"), QByteArray("true"));
    QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("xcb_egl"));
    qputenv("JSC_useJIT", jit);
    qputenv("QT_XCB_GL_INTEGRATION", gl);
}

int main(int argc, char **argv)
{
    // As the program does: before the application object, with the
    // environment's own values out of the way.
    qunsetenv("JSC_useJIT");
    qunsetenv("QT_XCB_GL_INTEGRATION");
    ProcessDefaults::apply();
    if (qgetenv("JSC_useJIT") != "false" || qgetenv("QT_XCB_GL_INTEGRATION") != "none")
        return 1;
    QApplication app(argc, argv);
    TestProcessDefaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_process_defaults.moc"
