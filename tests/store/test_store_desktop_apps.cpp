#include "StoreFixture.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/ISoftwareDao.h"
#include "store/WellKnownApplications.h"

#include <QtTest>

// The home page's second row: the well-known applications first in the
// list's order, then the desktop applications of isoftware_text by how
// fully AppStream describes them, never by name, and never a package that
// is not an application; its rated form holds rated applications only.
class TestStoreDesktopApps final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listedFirstThenTheBestDescribed();
    void olderTextTableRanksByChineseTitleAndDescription();
    void withoutTheTextTableOnlyTheListed();
    void topRatedHoldsRatedApplicationsOnly();
    void notApplicationsNeverShown_data();
    void notApplicationsNeverShown();
    void listFileIsParsed();

private:
    bool createTextTable(bool withCompleteness);
    bool addText(const QString &software, int desktopApp, int completeness = 0, const QString &names = QString());
    void addSampleCatalogue(bool withCompleteness);
    StoreFixture *m_fixture = nullptr;
    bool m_completeness = true;
};

const QStringList kWellKnown{"vlc", "gimp", "0ad-data", "not-in-catalogue", "tool"};

bool TestStoreDesktopApps::createTextTable(bool withCompleteness)
{
    m_completeness = withCompleteness;
    return m_fixture->exec(DbConnection::Catalogue,
                           QStringLiteral("create table isoftware_text (software text primary key, names text not "
                                          "null default '', keywords text not null default '', desktopApp integer "
                                          "not null default 0%1)")
                               .arg(withCompleteness ? QStringLiteral(", completeness integer not null default 0")
                                                     : QString()));
}

bool TestStoreDesktopApps::addText(const QString &software, int desktopApp, int completeness, const QString &names)
{
    const QString sql = m_completeness
        ? QStringLiteral("insert into isoftware_text (software, names, desktopApp, completeness) values ('%1', '%2', "
                         "%3, %4)")
              .arg(software, names)
              .arg(desktopApp)
              .arg(completeness)
        : QStringLiteral("insert into isoftware_text (software, names, desktopApp) values ('%1', '%2', %3)")
              .arg(software, names)
              .arg(desktopApp);
    return m_fixture->exec(DbConnection::Catalogue, sql);
}

void TestStoreDesktopApps::addSampleCatalogue(bool withCompleteness)
{
    QVERIFY(createTextTable(withCompleteness));
    // Names chosen so that name order would be another order: "aaa" would
    // lead it.
    QVERIFY(m_fixture->addCatalogueEntry("aaa-app", {{"title", "AAA"}}));
    QVERIFY(m_fixture->addCatalogueEntry("gimp", {{"title", "GNU 图像处理程序"}}));
    QVERIFY(m_fixture->addCatalogueEntry("mmm-app", {{"title", "MMM"}}));
    QVERIFY(m_fixture->addCatalogueEntry("tool", {{"title", "Tool"}}));
    QVERIFY(m_fixture->addCatalogueEntry("vlc", {{"title", "VLC"}}));
    QVERIFY(m_fixture->addCatalogueEntry("zzz-app", {{"title", "ZZZ 画图"}, {"long_desc", "画图。"}}));
    QVERIFY(m_fixture->addCatalogueEntry("0ad-data", {{"title", "0 A.D. data"}}));
    QVERIFY(m_fixture->addCatalogueEntry("usbapp", {{"isLocalSource", 1}}));
    QVERIFY(addText("aaa-app", 1, 1));
    QVERIFY(addText("mmm-app", 1, 4, "MMM\nMMM de\nMMM fr"));
    QVERIFY(addText("zzz-app", 1, 4));
    QVERIFY(addText("usbapp", 1, 4));
    QVERIFY(addText("0ad-data", 1, 4)); // listed and marked, still not an application
    // "gimp" and "vlc" have no component here: the list alone shows them;
    // "tool" is listed but the text table says it is no desktop application:
    // the list wins.
    QVERIFY(addText("tool", 0, 0));
}

void TestStoreDesktopApps::init()
{
    m_fixture = new StoreFixture;
    QVERIFY(m_fixture->isValid());
    offlineState = 0;
}

void TestStoreDesktopApps::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
    offlineState = -1;
}

void TestStoreDesktopApps::listedFirstThenTheBestDescribed()
{
    addSampleCatalogue(true);
    ISoftwareDao dao;
    // The list's order, then completeness, then more names (translations).
    QCOMPARE(StoreFixture::names(dao.listDesktopApplications(10, kWellKnown)),
             (QStringList{"vlc", "gimp", "tool", "mmm-app", "zzz-app", "aaa-app"}));
    QCOMPARE(StoreFixture::names(dao.listDesktopApplications(2, kWellKnown)), (QStringList{"vlc", "gimp"}));
    // Whole entries, as the other lists give them.
    QCOMPARE(dao.listDesktopApplications(2, kWellKnown).value(1).title, QStringLiteral("GNU 图像处理程序"));
    // Another list, another lead.
    QCOMPARE(StoreFixture::names(dao.listDesktopApplications(3, {"zzz-app", "gimp"})),
             (QStringList{"zzz-app", "gimp", "mmm-app"}));
    // No list: the best described.
    QCOMPARE(StoreFixture::names(dao.listDesktopApplications(10, {})),
             (QStringList{"mmm-app", "zzz-app", "aaa-app"}));
    offlineState = 1;
    QCOMPARE(StoreFixture::names(dao.listDesktopApplications(10, kWellKnown)), QStringList{"usbapp"});
    offlineState = -1;
    QVERIFY(dao.listDesktopApplications(10, kWellKnown).isEmpty());
}

void TestStoreDesktopApps::olderTextTableRanksByChineseTitleAndDescription()
{
    // A catalogue tool without the completeness column: a Chinese title and
    // a description count, as far as isoftware tells.
    addSampleCatalogue(false);
    QCOMPARE(StoreFixture::names(ISoftwareDao().listDesktopApplications(10, {})),
             (QStringList{"zzz-app", "mmm-app", "aaa-app"}));
}

void TestStoreDesktopApps::withoutTheTextTableOnlyTheListed()
{
    // A publishing server's catalogue, or one without AppStream data: no
    // isoftware_text. The listed applications it holds, in the list's order.
    for (const char *name : {"0ad", "0ad-data", "0ad-data-common", "0install", "gimp", "vlc", "libvlc5"})
        QVERIFY(m_fixture->addCatalogueEntry(name));
    QCOMPARE(StoreFixture::names(ISoftwareDao().listDesktopApplications(10, {"vlc", "libvlc5", "0ad-data", "gimp"})),
             (QStringList{"vlc", "gimp"}));
    QVERIFY(ISoftwareDao().listDesktopApplications(10, {}).isEmpty());
    // Nothing rated: no top-rated row at all.
    QVERIFY(ISoftwareDao().listTopRatedApplications(10, {"vlc"}).isEmpty());
}

void TestStoreDesktopApps::topRatedHoldsRatedApplicationsOnly()
{
    addSampleCatalogue(true);
    ISoftwareDao dao;
    QVERIFY(dao.listTopRatedApplications(10, kWellKnown).isEmpty());
    QVERIFY(m_fixture->exec(DbConnection::Catalogue,
                            "update isoftware set score = 9, ratercount = 2 where software in ('aaa-app', 'gimp')"));
    QVERIFY(m_fixture->exec(DbConnection::Catalogue,
                            "update isoftware set score = 10, ratercount = 2 where software = '0ad-data'"));
    QVERIFY(m_fixture->exec(DbConnection::Catalogue,
                            "update isoftware set score = 3, ratercount = 1 where software = 'zzz-app'"));
    // Best average first (9 / 2 is 4.5, not 4); equal averages: the listed
    // first; the data package never.
    QCOMPARE(StoreFixture::names(dao.listTopRatedApplications(10, kWellKnown)),
             (QStringList{"gimp", "aaa-app", "zzz-app"}));
    QCOMPARE(StoreFixture::names(dao.listTopRatedApplications(1, kWellKnown)), QStringList{"gimp"});
}

void TestStoreDesktopApps::notApplicationsNeverShown_data()
{
    QTest::addColumn<QString>("software");
    QTest::addColumn<bool>("shown");
    QTest::newRow("application") << "0ad" << true;
    QTest::newRow("libreoffice") << "libreoffice-writer" << true;
    QTest::newRow("data") << "0ad-data" << false;
    QTest::newRow("data, shared") << "0ad-data-common" << false;
    QTest::newRow("headers") << "foo-dev" << false;
    QTest::newRow("documents") << "foo-doc" << false;
    QTest::newRow("debug symbols") << "foo-dbg" << false;
    QTest::newRow("debug symbols (dbgsym)") << "foo-dbgsym" << false;
    QTest::newRow("shared files") << "foo-common" << false;
    QTest::newRow("translations") << "foo-l10n" << false;
    QTest::newRow("a translation") << "libreoffice-l10n-zh-cn" << false;
    QTest::newRow("library") << "liblayershellqtinterface5" << false;
    QTest::newRow("library, perl") << "libstring-shellquote-perl" << false;
}

void TestStoreDesktopApps::notApplicationsNeverShown()
{
    QFETCH(QString, software);
    QFETCH(bool, shown);
    QVERIFY(createTextTable(true));
    QVERIFY(m_fixture->addCatalogueEntry(software, {{"score", 5}, {"ratercount", 1}}));
    QVERIFY(addText(software, 1, 4));
    QCOMPARE(ISoftwareDao().listDesktopApplications(10, {software}).size(), shown ? 1 : 0);
    QCOMPARE(ISoftwareDao().listDesktopApplications(10, {}).size(), shown ? 1 : 0);
    QCOMPARE(ISoftwareDao().listTopRatedApplications(10, {}).size(), shown ? 1 : 0);
}

void TestStoreDesktopApps::listFileIsParsed()
{
    QCOMPARE(WellKnownApplications::parse("# comment\nvlc\n\n  gimp # image editor\nvlc\nfirefox-esr\r\n"),
             (QStringList{"vlc", "gimp", "firefox-esr"}));
    QString many;
    for (int i = 0; i < WellKnownApplications::maxNames + 10; ++i)
        many += QStringLiteral("app%1\n").arg(i);
    QCOMPARE(WellKnownApplications::parse(many).size(), WellKnownApplications::maxNames);
    // The list the program ships names real applications only.
    QFile shipped(QStringLiteral(SWC_SOURCE_DIR "/program/files/data/well-known-apps.txt"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QStringList names = WellKnownApplications::parse(QString::fromUtf8(shipped.readAll()));
    QVERIFY(names.size() >= 24);
    QCOMPARE(names.first(), QStringLiteral("firefox-esr"));
}

QTEST_GUILESS_MAIN(TestStoreDesktopApps)
#include "test_store_desktop_apps.moc"
