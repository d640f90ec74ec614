// The server session without a window: what a report request looks like on
// the wire, and that a missing reply is ignored.
#include "StoreFixture.h"
#include "base/Globals.h"
#include "net/ServerSession.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

// Each private slot runs as one test case, in the order declared, under QTEST_GUILESS_MAIN; no
// window or GUI application is needed.
class ServerSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void reportUrlEncodesItsValues_data();
    void reportUrlEncodesItsValues();
    void reportSendsOneGet();
    void missingRepliesAreIgnored();
};

void ServerSessionTest::reportUrlEncodesItsValues_data()
{
    QTest::addColumn<QString>("softwareId");
    QTest::addColumn<QString>("type");
    QTest::newRow("plain") << "1234" << "install";
    // These rows put '&', '=', '#' or a blank into the values. Pasted into the query raw, they
    // would add a third parameter, repeat one, or cut the query off as a fragment.
    QTest::newRow("an id that tries to add a parameter") << "1&type=scan" << "1";
    QTest::newRow("a type that tries to add a parameter") << "7" << "update&swid=8";
    QTest::newRow("blank and hash") << "1 2#3" << "a b";
}

// Whatever the texts hold, the request has the two parameters, and each
// carries its own text.
void ServerSessionTest::reportUrlEncodesItsValues()
{
    QFETCH(QString, softwareId);
    QFETCH(QString, type);
    // reportUrl is static, so the URL can be checked without a session or network. It joins the
    // base, the action path and the two values.
    const QUrl url = ServerSession::reportUrl(QStringLiteral("http://server/softcenter_new"), softwareId, type);
    QCOMPARE(url.path(), QStringLiteral("/softcenter_new/fetchsoftware.action"));
    QVERIFY(url.fragment().isEmpty());
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    // Exactly two items means neither value added a parameter. For example, an unencoded
    // "1&type=scan" as swid would yield three.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).first, QStringLiteral("swid"));
    QCOMPARE(items.at(1).first, QStringLiteral("type"));
    QCOMPARE(QUrl::fromPercentEncoding(items.at(0).second.toUtf8()), softwareId);
    QCOMPARE(QUrl::fromPercentEncoding(items.at(1).second.toUtf8()), type);
}

void ServerSessionTest::reportSendsOneGet()
{
    StoreFixture store;
    QVERIFY(store.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // serverBaseUrl is a global. It is pointed at the local listener only for the report call and
    // restored right after it. The request still reaches the listener, so the URL is built during
    // reportSoftwareAction.
    const QString savedBase = serverBaseUrl;
    serverBaseUrl = QStringLiteral("http://127.0.0.1:%1/softcenter_new").arg(server.serverPort());
    ServerSession session;
    QNetworkReply *reply = session.reportSoftwareAction(QStringLiteral("1234"), QStringLiteral("1"));
    serverBaseUrl = savedBase;
    QVERIFY(reply);
    // QTcpServer speaks no HTTP, so the test reads the raw request bytes itself.
    QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
    QTcpSocket *socket = server.nextPendingConnection();
    QVERIFY(socket);
    QByteArray request;
    // Bytes may arrive in several reads, so they are gathered until the blank line that ends the
    // headers.
    QVERIFY(QTest::qWaitFor([&] {
        request += socket->readAll();
        return request.contains("\r\n\r\n");
    }, 5000));
    QVERIFY2(request.startsWith("GET /softcenter_new/fetchsoftware.action?swid=1234&type=1 HTTP/1.1\r\n"),
             request.constData());
    // The spy exists before the reply is written, so the finished signal cannot be missed.
    // Content-Length and Connection: close let the reply end after "ok".
    QSignalSpy finished(session.reportManager(), &QNetworkAccessManager::finished);
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
}

void ServerSessionTest::missingRepliesAreIgnored()
{
    ServerSession session;
    QSignalSpy accepted(&session, &ServerSession::commentBatchAccepted);
    // Both handlers get a null reply. The test passes if neither crashes and no comment batch is
    // reported accepted.
    session.reportAnswered(nullptr);
    session.commentsAnswered(nullptr);
    QCOMPARE(accepted.size(), 0);
}

QTEST_GUILESS_MAIN(ServerSessionTest)
#include "test_server_session.moc"
