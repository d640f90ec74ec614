#pragma once

#include <QProcess>
#include <QSize>
#include <QString>

// An Xvfb server with one screen of the given size. start() exports its
// DISPLAY (and drops QT_QPA_PLATFORM), so a QApplication created afterwards,
// or a program started afterwards, opens real X windows on it.
class XvfbDisplay final
{
public:
    explicit XvfbDisplay(const QSize &screen = QSize(1024, 768));
    ~XvfbDisplay();

    bool start();
    void stop();
    QString display() const;

private:
    QSize m_screen;
    QProcess m_server;
    QString m_display;
};

// Runs a QtTest class in a fresh QApplication on its own Xvfb screen.
#define SWC_XVFB_TEST_MAIN(TestClass, width, height)                          \
    int main(int argc, char **argv)                                           \
    {                                                                         \
        XvfbDisplay xvfb(QSize(width, height));                               \
        if (!xvfb.start())                                                    \
            return 2;                                                         \
        QApplication app(argc, argv);                                         \
        app.setAttribute(Qt::AA_Use96Dpi, true);                              \
        TestClass tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                            \
        return QTest::qExec(&tc, argc, argv);                                 \
    }
