// When the window's web engine gets its unused memory released: after the
// user pauses on a page, and while the user keeps browsing once a few pages
// have loaded since the last release; never in the middle of a run of
// loads that has not reached that count.
#include "ui/WebMemoryPolicy.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebView>

class TestWebMemoryPolicy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void releasesOnceTheUserPauses();
    void releasesWhileBrowsingEveryFewPages();

private:
    void loadPages(QWebView &view, int count);

    QTemporaryDir m_dir;
    int m_pageNumber = 0;
};

void TestWebMemoryPolicy::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestWebMemoryPolicy::loadPages(QWebView &view, int count)
{
    // One page after the other, the next asked for as soon as the last has
    // loaded, as a user clicking through the pages does.
    for (int i = 0; i < count; ++i) {
        const QString path = m_dir.filePath(QStringLiteral("page-%1.html").arg(++m_pageNumber));
        QFile page(path);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(QStringLiteral("<html><body><p>page %1</p></body></html>").arg(m_pageNumber).toUtf8());
        page.close();
        QSignalSpy loaded(&view, &QWebView::loadFinished);
        view.load(QUrl::fromLocalFile(path));
        QVERIFY(loaded.wait(10000));
        QCOMPARE(loaded.first().first().toBool(), true);
    }
}

void TestWebMemoryPolicy::releasesOnceTheUserPauses()
{
    QWebView view;
    // The busy rule is out of reach here: only the pause counts.
    auto *policy = new WebMemoryPolicy(&view, 1500, 1000, 0);
    loadPages(view, 4);
    QCOMPARE(policy->releaseCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(policy->releaseCount(), 1, 10000);
    // Nothing loads any more, so nothing more is released.
    QTest::qWait(2000);
    QCOMPARE(policy->releaseCount(), 1);
}

void TestWebMemoryPolicy::releasesWhileBrowsingEveryFewPages()
{
    QWebView view;
    // The pause rule is out of reach here: only the busy rule counts.
    auto *policy = new WebMemoryPolicy(&view, 600000, 3, 100);
    loadPages(view, 2);
    QTest::qWait(500);
    QCOMPARE(policy->releaseCount(), 0);
    loadPages(view, 1);
    QTRY_COMPARE_WITH_TIMEOUT(policy->releaseCount(), 1, 10000);
    // The count starts again after a release.
    loadPages(view, 2);
    QTest::qWait(500);
    QCOMPARE(policy->releaseCount(), 1);
    loadPages(view, 1);
    QTRY_COMPARE_WITH_TIMEOUT(policy->releaseCount(), 2, 10000);
}

QTEST_MAIN(TestWebMemoryPolicy)
#include "test_web_memory_policy.moc"
