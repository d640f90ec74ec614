// Window state changes on the offscreen platform, which (unlike a bare X
// server without a window manager) really resizes a maximised window.
#include "PrivateSystemBus.h"
#include "TempProgramDir.h"
#include "WindowWorld.h"

#include "base/Globals.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <memory>

class TestMainWindowStates final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void maximiseAndRestoreToggleTold();
    void minimisingHidesTheWindow();
    void desktopSearchBringsBackMinimisedWindow();
    void destroyingWhilePageLoadsIsSafe();

private:
    template <typename T> T *widget(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    // Whatever the window asks of the system bus goes to this one.
    PrivateSystemBus m_bus;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<WindowWorld> m_world;
    MainWindow *m_window = nullptr;
};

void TestMainWindowStates::initTestCase()
{
    QVERIFY(m_bus.start());
}

void TestMainWindowStates::init()
{
    m_dir = std::make_unique<TempProgramDir>();
    setProgramDir(m_dir->path());
    m_world = std::make_unique<WindowWorld>();
    m_window = m_world->window();
    m_window->setWindowFlags(Qt::FramelessWindowHint);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The offscreen screen is 800 pixels wide: the narrow normal size.
    QTRY_COMPARE(m_window->size(), QSize(780, 550));
}

void TestMainWindowStates::cleanup()
{
    m_world.reset();
    m_window = nullptr;
    m_dir.reset();
    setProgramDir(QString());
}

void TestMainWindowStates::maximiseAndRestoreToggleTold()
{
    QPushButton *max = widget<QPushButton>("max");
    QTest::mouseClick(max, Qt::LeftButton);
    QTRY_VERIFY(m_window->isMaximized());
    // The maximised geometry arrives after the state; the next paint keeps
    // "told" in step with it.
    QTRY_VERIFY(m_window->width() > 780);
    QTRY_COMPARE(max->property("told"), QVariant(true));
    QCOMPARE(max->toolTip(), QStringLiteral("还原"));
    QTest::mouseClick(max, Qt::LeftButton);
    QTRY_VERIFY(!m_window->isMaximized());
    QCOMPARE(max->property("told"), QVariant(false));
    QCOMPARE(max->toolTip(), QStringLiteral("最大化"));
    QTRY_COMPARE(m_window->size(), QSize(780, 550));
}


void TestMainWindowStates::minimisingHidesTheWindow()
{
    m_window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!m_window->isVisible());
    m_window->showNormal();
    QVERIFY(m_window->isVisible());
    QTest::mouseClick(widget<QPushButton>("small"), Qt::LeftButton);
    QVERIFY(!m_window->isVisible());
}


void TestMainWindowStates::desktopSearchBringsBackMinimisedWindow()
{
    m_window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!m_window->isVisible());
    m_window->searchFromDesktop(QStringLiteral("gimp"));
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QCOMPARE(m_window->pendingKeyword(), QStringLiteral("gimp"));
    QVERIFY(m_window->emitOnKeyword());
}

void TestMainWindowStates::destroyingWhilePageLoadsIsSafe()
{
    m_window->searchFromDesktop(QStringLiteral("vlc"));
    m_world.reset(); // the home page is still loading
    m_window = nullptr;
    QTest::qWait(100);
}

QTEST_MAIN(TestMainWindowStates)
#include "test_mainwindow_states.moc"
