#include <QtTest>

// A test that can only skip (see CMakeLists.txt for what it proves).
class SkipProbe final : public QObject
{
    Q_OBJECT

private slots:
    void alwaysSkips()
    {
        QSKIP("a skipped test has tested nothing");
    }
};

QTEST_GUILESS_MAIN(SkipProbe)
#include "skip_probe.moc"
