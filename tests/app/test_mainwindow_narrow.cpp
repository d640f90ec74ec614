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
    // The header is laid out for the small window: everything it shows is
    // inside it (laid out for 919 pixels, the window buttons would not be),
    // and the menu row is centred in it.
    auto *header = window.findChild<QWidget *>(QStringLiteral("frame"));
    for (const QWidget *child : header->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible())
            continue;
        const QRect box(child->mapTo(&window, QPoint(0, 0)), child->size());
        QVERIFY2(window.rect().contains(box), qPrintable(child->objectName()));
    }
    auto *suoyou = window.findChild<IMenu *>("suoyou");
    auto *xiezai = window.findChild<IMenu *>("xiezai");
    const int twiceRowCentre = suoyou->mapTo(&window, QPoint(0, 0)).x() + xiezai->mapTo(&window, QPoint(0, 0)).x()
        + xiezai->width();
    QVERIFY2(qAbs(twiceRowCentre - window.width()) <= 2, qPrintable(QString::number(twiceRowCentre)));
    QVERIFY(!saveScreenshot(&window, QStringLiteral("mainwindow-1000")).isEmpty());
}

SWC_XVFB_TEST_MAIN(TestMainWindowNarrow, 1000, 768)
#include "test_mainwindow_narrow.moc"
