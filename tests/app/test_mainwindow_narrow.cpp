// The main window on a desktop narrower than 1024 pixels.
#include "PrivateSystemBus.h"
#include "Screenshot.h"
#include "TempProgramDir.h"
#include "WindowWorld.h"
#include "XvfbDisplay.h"

#include "base/Globals.h"
#include "ui/IMenu.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

class TestMainWindowNarrow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void narrowDesktopGivesSmallWindowAndHeaderLayout();

private:
    // Whatever the window asks of the system bus goes to this one.
    PrivateSystemBus m_bus;
};

void TestMainWindowNarrow::initTestCase()
{
    QVERIFY(m_bus.start());
}

void TestMainWindowNarrow::narrowDesktopGivesSmallWindowAndHeaderLayout()
{
    TempProgramDir dir;
    setProgramDir(dir.path());
    WindowWorld world;
    QVERIFY(world.show(WindowWorld::Frameless));
    MainWindow &window = *world.window();
    QTRY_COMPARE(window.size(), QSize(780, 550));
    QCOMPARE(window.normalSize(), QSize(780, 550));
    const int w = 780;
    QCOMPARE(window.findChild<QWidget *>("close")->pos(), QPoint(w - 30, -1));
    QCOMPARE(window.findChild<QWidget *>("about")->pos(), QPoint(w - 99, 0));
    QCOMPARE(window.findChild<QWidget *>("keyword")->pos(), QPoint(w - 206, 35));
    QCOMPARE(window.findChild<QWidget *>("huanying")->pos(), QPoint(w - 274, 3));
    auto *suoyou = window.findChild<IMenu *>("suoyou");
    auto *shengji = window.findChild<IMenu *>("shengji");
    auto *xiezai = window.findChild<IMenu *>("xiezai");
    QCOMPARE(suoyou->x(), (w - suoyou->width() - shengji->width() - xiezai->width()) / 2);
    QVERIFY(!saveScreenshot(&window, QStringLiteral("mainwindow-1000")).isEmpty());
}

SWC_XVFB_TEST_MAIN(TestMainWindowNarrow, 1000, 768)
#include "test_mainwindow_narrow.moc"
