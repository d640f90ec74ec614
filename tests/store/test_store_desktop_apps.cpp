#include "StoreFixture.h"

#include "base/Globals.h"
#include "store/DbConnection.h"
#include "store/ISoftwareDao.h"

#include <QtTest>

// The desktop applications of a catalogue the catalogue tool wrote
// (isoftware_text), as the home page lists them when there are no ratings.
class TestStoreDesktopApps final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void takenInTurnsFromTheMostUsedCategories();
    void withoutTheTextTableNothing();

private:
    static QStringList names(const QList<ISoftwareModel> &entries);
    bool addText(const QString &software, const QString &names, int desktopApp);
    StoreFixture *m_fixture = nullptr;
};

QStringList TestStoreDesktopApps::names(const QList<ISoftwareModel> &entries)
{
    QStringList result;
    for (const ISoftwareModel &entry : entries)
        result << entry.software;
    return result;
}

bool TestStoreDesktopApps::addText(const QString &software, const QString &names, int desktopApp)
{
    return m_fixture->exec(DbConnection::Catalogue,
                           QStringLiteral("insert into isoftware_text values ('%1', '%2', '', %3)")
                               .arg(software, names)
                               .arg(desktopApp));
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

void TestStoreDesktopApps::takenInTurnsFromTheMostUsedCategories()
{
    QVERIFY(m_fixture->exec(DbConnection::Catalogue,
                            "create table isoftware_text (software text primary key, names text not null default '', "
                            "keywords text not null default '', desktopApp integer not null default 0)"));
    // Games (7), network (3), system (1); a library and a medium's entry.
    QVERIFY(m_fixture->addCatalogueEntry("zgame", {{"categoryId", 7}, {"title", "A game"}}));
    QVERIFY(m_fixture->addCatalogueEntry("bgame", {{"categoryId", 7}, {"title", "B game"}, {"recommend", 1}}));
    QVERIFY(m_fixture->addCatalogueEntry("browser", {{"categoryId", 3}, {"title", "A browser"}}));
    QVERIFY(m_fixture->addCatalogueEntry("chat", {{"categoryId", 3}, {"title", "Chat"}, {"short_desc", "聊天"}}));
    QVERIFY(m_fixture->addCatalogueEntry("mail", {{"categoryId", 3}, {"title", "邮件"}}));
    QVERIFY(m_fixture->addCatalogueEntry("monitor", {{"categoryId", 1}, {"title", "Monitor"}}));
    QVERIFY(m_fixture->addCatalogueEntry("libfoo", {{"categoryId", 3}, {"title", "libfoo"}}));
    QVERIFY(m_fixture->addCatalogueEntry("usbapp", {{"categoryId", 3}, {"isLocalSource", 1}}));
    for (const char *app : {"zgame", "bgame", "browser", "chat", "monitor", "usbapp"})
        QVERIFY(addText(app, "", 1));
    QVERIFY(addText("mail", "Mail", 1)); // a translated title
    QVERIFY(addText("libfoo", "", 0));

    ISoftwareDao dao;
    // Round one: network, games, system; then the second of each. Within a
    // category: Chinese title, then Chinese synopsis, then title order
    // (recommended or not).
    QCOMPARE(names(dao.listDesktopApplications(10)),
             (QStringList{"mail", "zgame", "monitor", "chat", "bgame", "browser"}));
    QCOMPARE(names(dao.listDesktopApplications(2)), (QStringList{"mail", "zgame"}));
    // Whole entries, as the other lists give them.
    QCOMPARE(dao.listDesktopApplications(1).value(0).title, QStringLiteral("邮件"));
    offlineState = 1;
    QCOMPARE(names(dao.listDesktopApplications(10)), QStringList{"usbapp"});
    offlineState = -1;
    QVERIFY(dao.listDesktopApplications(10).isEmpty());
}

void TestStoreDesktopApps::withoutTheTextTableNothing()
{
    // A publishing server's catalogue has no isoftware_text.
    QVERIFY(m_fixture->addCatalogueEntry("app", {{"categoryId", 3}}));
    QVERIFY(ISoftwareDao().listDesktopApplications(10).isEmpty());
    QCOMPARE(names(ISoftwareDao().listCatalogue()), QStringList{"app"});
}

QTEST_GUILESS_MAIN(TestStoreDesktopApps)
#include "test_store_desktop_apps.moc"
