// The catalogue data upgrade against the stand-in publishing server: the
// request URLs, "fail" answers, error, cut-off and oversized answers that
// must leave the catalogue in use, archives that replace it, and the proof
// of origin: real gpgv against a keyring of a throw-away key made here.
// https is tested for real against the stand-in server with a certificate
// made here, and the rule itself as a table (trustFor).
#include "PublishingServer.h"
#include "TempProgramDir.h"

#include "base/Globals.h"
#include "net/AppDataUpgrade.h"
#include "net/ArchiveVerifier.h"
#include "store/DbConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each case gets a new program folder holding a catalogue at version 17, with the server serving
// signed archives of version 18 for both routes; keys and keyrings are made once in initTestCase
// and shared by all cases.
class TestDataUpgrade final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void requestsFollowTheLocalVersion();
    void noLocalVersionNoRequest();
    void failBodyCountsUpToItsFirstNul();
    void answersThatKeepTheCatalogue_data();
    void answersThatKeepTheCatalogue();
    void newerArchivesReplaceCatalogueAndImages();
    void shorterArchiveReplacesALongerOne();
    void oversizedArchiveKeepsTheCatalogue_data();
    void oversizedArchiveKeepsTheCatalogue();

    void trustFollowsSchemeAndKeyring_data();
    void trustFollowsSchemeAndKeyring();
    void unsignedArchivesOverHttpAreNotEvenRequested();
    void httpsOriginIsTakenWithoutSignatureWhenItsCertificateIsTrusted();
    void unreadableKeyringKeepsTheCatalogue();
    void signaturesThatDoNotProveTheArchive_data();
    void signaturesThatDoNotProveTheArchive();
    void gpgvRunsThatDoNotProveTheArchive_data();
    void gpgvRunsThatDoNotProveTheArchive();

private:
    // A signing key in its own GnuPG home; its public key exported to
    // `keyring` (binary, as gpgv takes it).
    bool makeKey(QTemporaryDir *home, const QString &keyring);
    // Writes path + ".sig", a detached signature by the key in `home`
    // (`options`: which key, when, valid how long).
    bool sign(const QString &path, const QTemporaryDir &home, const QStringList &options = {});
    // Keys of the deployment's keyring that no longer vouch for anything:
    // one revoked, one expired, one that signs with a short expiry. All
    // three are added to `keyring`, the revocation included.
    bool makeFallenKeys(const QString &keyring);
    // Fingerprint of the key in m_fallen's home that matches email, read from gpg's colon listing;
    // empty if gpg finds none.
    QString fallenKey(const QString &email) const;
    // Serves the archive on route and its signature on route + "sig".
    bool serveSigned(const QString &route, const QString &archive);
    // A self-signed certificate for 127.0.0.1: name.pem and name.key.
    bool makeCertificate(const QString &name);
    // A catalogue database file whose version table holds `version`.
    static bool writeCatalogue(const QString &path, qint64 version, int padRows = 0);
    // softcenterdbs.tar.gz-style archive holding softwarecenter2.db.
    QString catalogueArchive(qint64 version, int padRows = 0);
    // Archive holding swcpkg/icon with fixed text; after a successful upgrade it appears under
    // data/images in the program folder.
    QString imageArchive();
    // Runs one upgrade and waits until both answers have been handled.
    QList<QVariantList> runUpgrade(AppDataUpgrade *upgrade = nullptr);
    QString programFile(const QString &name) const;

    PublishingServer m_server;
    std::unique_ptr<TempProgramDir> m_dir;
    // Holds every keyring, archive and signature the test makes, for the whole run.
    QTemporaryDir m_work;
    QTemporaryDir m_signer;       // the deployment's key
    QTemporaryDir m_stranger;     // a key the deployment does not know
    QTemporaryDir m_fallen;       // keys the deployment knows, revoked or expired
    QTemporaryDir m_fallenPublic; // what the deployment knows of them
    // The deployment's keyring: m_signer's public key, then the three fallen keys with the
    // revocation appended after it.
    QString m_keyring;
    // Counter that gives every archive folder a new name, so an archive served by one case is
    // never overwritten by a later one.
    int m_archives = 0;
};

void TestDataUpgrade::initTestCase()
{
    QVERIFY(m_server.start());
    m_keyring = m_work.filePath(QStringLiteral("catalogue-keyring.gpg"));
    // Order matters: makeKey() truncates the keyring when it exports, and makeFallenKeys() appends
    // afterwards; in reverse order the fallen keys would be lost.
    QVERIFY(makeKey(&m_signer, m_keyring));
    // The stranger's public key goes to a file of its own and never into m_keyring.
    QVERIFY(makeKey(&m_stranger, m_work.filePath(QStringLiteral("stranger.gpg"))));
    QVERIFY(makeFallenKeys(m_keyring));
}

void TestDataUpgrade::cleanupTestCase()
{
    // gpg started an agent per home; it must not outlive the test.
    for (const QTemporaryDir *home : {&m_signer, &m_stranger, &m_fallen, &m_fallenPublic})
        QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), home->path(),
                                                      QStringLiteral("--kill"), QStringLiteral("all")});
}

bool TestDataUpgrade::makeKey(QTemporaryDir *home, const QString &keyring)
{
    const QStringList gpg{QStringLiteral("--batch"), QStringLiteral("--quiet"), QStringLiteral("--homedir"),
                          home->path()};
    // An empty passphrase in batch mode gives an unprotected ed25519 signing key that never
    // expires, so sign() needs no prompt.
    if (QProcess::execute(QStringLiteral("gpg"), gpg + QStringList{QStringLiteral("--passphrase"), QString(),
                                                                   QStringLiteral("--quick-gen-key"),
                                                                   QStringLiteral("catalogue test <c@localhost>"),
                                                                   QStringLiteral("ed25519"), QStringLiteral("sign"),
                                                                   QStringLiteral("never")})
        != 0)
        return false;
    QProcess exporter;
    // The export goes to the keyring file through the process's standard output, in binary and
    // replacing any earlier content.
    exporter.setStandardOutputFile(keyring);
    exporter.start(QStringLiteral("gpg"), gpg + QStringList{QStringLiteral("--export")});
    // An empty export counts as a failure even when gpg exits with 0.
    return exporter.waitForFinished(30000) && exporter.exitCode() == 0 && QFileInfo(keyring).size() > 0;
}

bool TestDataUpgrade::sign(const QString &path, const QTemporaryDir &home, const QStringList &options)
{
    // Removing any earlier .sig first means a failed run cannot leave an old signature behind to
    // be served.
    QFile::remove(path + QStringLiteral(".sig"));
    // Options sit between the home and --detach-sign, so --local-user and a faked time apply to
    // this signature.
    return QProcess::execute(QStringLiteral("gpg"),
                             QStringList{QStringLiteral("--batch"), QStringLiteral("--quiet"),
                                         QStringLiteral("--homedir"), home.path()}
                                 + options
                                 + QStringList{QStringLiteral("--detach-sign"), QStringLiteral("--output"),
                                               path + QStringLiteral(".sig"), path})
        == 0;
}

bool TestDataUpgrade::makeFallenKeys(const QString &keyring)
{
    const QStringList gpg{QStringLiteral("--batch"), QStringLiteral("--quiet"), QStringLiteral("--homedir"),
                          m_fallen.path(), QStringLiteral("--passphrase"), QString()};
    // Keys marked inThePast are made under a faked earlier time, so the one with a 1d expiry has
    // already expired now, while old can still sign with a signature dated back then.
    const QString past = QStringLiteral("--faked-system-time=20200101T000000");
    const struct
    {
        const char *uid;
        bool inThePast;
        const char *expires;
    } keys[] = {{"revoked <revoked@localhost>", false, "never"},
                {"expired <expired@localhost>", true, "1d"},
                {"old <old@localhost>", true, "never"}};
    for (const auto &key : keys) {
        QStringList arguments = gpg;
        if (key.inThePast)
            arguments << past;
        arguments << QStringLiteral("--quick-gen-key") << QString::fromLatin1(key.uid) << QStringLiteral("ed25519")
                  << QStringLiteral("sign") << QString::fromLatin1(key.expires);
        if (QProcess::execute(QStringLiteral("gpg"), arguments) != 0)
            return false;
    }
    // The signing home never hears of the revocation (gpg would not sign
    // with the key); the deployment's keyring has it, as after an update.
    const QString publicKeys = m_work.filePath(QStringLiteral("fallen.gpg"));
    const QString revocation = m_work.filePath(QStringLiteral("revoked.rev"));
    // gpg keeps a revocation certificate for each key it generates under openpgp-revocs.d, named
    // after the key's fingerprint.
    QFile certificate(m_fallen.filePath(QStringLiteral("openpgp-revocs.d/%1.rev").arg(fallenKey(QStringLiteral("revoked@localhost")))));
    QFile armoured(revocation);
    if (!certificate.open(QIODevice::ReadOnly) || !armoured.open(QIODevice::WriteOnly))
        return false;
    // gpg keeps the certificate disarmed by a leading colon.
    armoured.write(certificate.readAll().replace("\n:-----BEGIN", "\n-----BEGIN"));
    armoured.close();
    QProcess exporter;
    exporter.setStandardOutputFile(publicKeys);
    // gpg.mid(0, 4) keeps --batch, --quiet, --homedir and the path, dropping the passphrase
    // arguments that the export does not need.
    exporter.start(QStringLiteral("gpg"), gpg.mid(0, 4) + QStringList{QStringLiteral("--export")});
    if (!exporter.waitForFinished(30000) || exporter.exitCode() != 0)
        return false;
    const QStringList publicHome{QStringLiteral("--batch"), QStringLiteral("--quiet"), QStringLiteral("--homedir"),
                                 m_fallenPublic.path()};
    // Importing the keys and the revocation into a separate home gives a public view with the
    // revocation applied, while m_fallen can still sign with the revoked key.
    if (QProcess::execute(QStringLiteral("gpg"), publicHome + QStringList{QStringLiteral("--import"), publicKeys,
                                                                          revocation})
        != 0)
        return false;
    QProcess appender;
    // Append mode puts these keys after the deployment key that makeKey() has already written.
    appender.setStandardOutputFile(keyring, QIODevice::Append);
    appender.start(QStringLiteral("gpg"), publicHome + QStringList{QStringLiteral("--export")});
    return appender.waitForFinished(30000) && appender.exitCode() == 0;
}

QString TestDataUpgrade::fallenKey(const QString &email) const
{
    QProcess lister;
    // In the colon listing an fpr line holds the fingerprint in its tenth field, index 9 after
    // splitting on ':'.
    lister.start(QStringLiteral("gpg"), {QStringLiteral("--batch"), QStringLiteral("--homedir"), m_fallen.path(),
                                         QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), email});
    // If the listing times out or finds no fpr line, an empty string is returned.
    lister.waitForFinished(30000);
    for (const QByteArray &line : lister.readAllStandardOutput().split('\n')) {
        if (line.startsWith("fpr:"))
            return QString::fromLatin1(line.split(':').value(9));
    }
    return QString();
}

bool TestDataUpgrade::serveSigned(const QString &route, const QString &archive)
{
    // Signs and then serves both files; the signature route is the archive route plus "sig", for
    // example db and dbsig, the routes init() resets.
    return sign(archive, m_signer) && m_server.serveFile(route, archive)
        && m_server.serveFile(route + QStringLiteral("sig"), archive + QStringLiteral(".sig"));
}

void TestDataUpgrade::init()
{
    // A new program folder for each case, so archives saved by one case are never found by the
    // next.
    m_dir = std::make_unique<TempProgramDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeCatalogue(programFile(QStringLiteral("softwarecenter2.db")), 17));
    // Registers the catalogue connection on this case's file; readLocalVersion() then reports the
    // 17 written just above.
    addConnection(DbConnection::Catalogue, programFile(QStringLiteral("softwarecenter2.db")));
    // Resets all four routes to normal serving, undoing any mode a previous case left behind.
    for (const char *route : {"db", "img", "dbsig", "imgsig"})
        QVERIFY(m_server.setMode(QString::fromLatin1(route), QStringLiteral("ok")));
    // The default answers: a catalogue one version above the local 17, and an image archive, both
    // signed by m_signer.
    QVERIFY(serveSigned(QStringLiteral("db"), catalogueArchive(18)));
    QVERIFY(serveSigned(QStringLiteral("img"), imageArchive()));
    // Clears the requests made during setup, so requests() lists only those of the case itself.
    m_server.clearLog();
}

void TestDataUpgrade::cleanup()
{
    m_dir.reset();
}

QString TestDataUpgrade::programFile(const QString &name) const
{
    return m_dir->filePath(name);
}

bool TestDataUpgrade::writeCatalogue(const QString &path, qint64 version, int padRows)
{
    // Removed first so the tables are created in an empty file and not on top of an earlier one.
    QFile::remove(path);
    bool ok = false;
    {
        // The inner block ends db and q before removeDatabase(), which Qt otherwise warns about
        // while the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // One row in version, plus pad rows of 1024 hex characters each; for example padRows
            // 400 adds about 400 KiB of text before compression.
            ok = q.exec(QStringLiteral("create table version(v bigint)"))
                && q.exec(QStringLiteral("insert into version values(%1)").arg(version))
                && q.exec(QStringLiteral("create table pad(t text)"));
            // Stops at the first failed insert and returns false.
            for (int i = 0; ok && i < padRows; ++i)
                ok = q.exec(QStringLiteral("insert into pad values(hex(randomblob(512)))"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

QString TestDataUpgrade::catalogueArchive(qint64 version, int padRows)
{
    // Each archive gets its own folder a<n> with a new n, for example a1 and a1.tar.gz, so signing
    // and serving never reuse a file.
    const QString folder = m_work.filePath(QStringLiteral("a%1").arg(++m_archives));
    QDir().mkpath(folder);
    if (!writeCatalogue(folder + QStringLiteral("/softwarecenter2.db"), version, padRows))
        return QString();
    const QString archive = folder + QStringLiteral(".tar.gz");
    // -C puts the bare name softwarecenter2.db at the archive's top level; tar's exit status is
    // not checked.
    QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder,
                                              QStringLiteral("softwarecenter2.db")});
    return archive;
}

QString TestDataUpgrade::imageArchive()
{
    // Image folders i<n> share the counter with the catalogue folders, so the names never collide.
    const QString folder = m_work.filePath(QStringLiteral("i%1").arg(++m_archives));
    QDir().mkpath(folder + QStringLiteral("/swcpkg"));
    QFile icon(folder + QStringLiteral("/swcpkg/icon"));
    icon.open(QIODevice::WriteOnly);
    icon.write("PNG-ish");
    icon.close();
    const QString archive = folder + QStringLiteral(".tar.gz");
    QProcess::execute(QStringLiteral("tar"),
                      {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder, QStringLiteral("swcpkg")});
    return archive;
}

QList<QVariantList> TestDataUpgrade::runUpgrade(AppDataUpgrade *given)
{
    // Owns the upgrade only when none was given; a given one stays the caller's.
    std::unique_ptr<AppDataUpgrade> owned;
    AppDataUpgrade *upgrade = given;
    if (!upgrade) {
        owned = std::make_unique<AppDataUpgrade>(m_server.origin(), m_dir->path(), m_keyring);
        upgrade = owned.get();
    }
    // The spies are attached before startUpgrade() so no early signal is missed.
    QSignalSpy handled(upgrade, &AppDataUpgrade::replyHandled);
    QSignalSpy unpacked(upgrade, &AppDataUpgrade::unpackFinished);
    upgrade->startUpgrade();
    // Two replyHandled signals, one per archive; if both do not arrive within 15 s, an empty list
    // is returned.
    if (!QTest::qWaitFor([&] { return handled.size() == 2; }, 15000))
        return {};
    int started = 0;
    // Argument 1 of replyHandled tells whether an unpack started; counting them gives the number
    // of unpackFinished signals to wait for, for example one refused and one taken waits for one.
    for (const QVariantList &answer : qAsConst(handled))
        started += answer.at(1).toBool() ? 1 : 0;
    // Whatever has arrived is returned even on a timeout; the cases check the count.
    QTest::qWaitFor([&] { return unpacked.size() == started; }, 30000);
    // Per unpack, argument 0 is the archive name and argument 1 the success, as the cases read
    // them.
    return QList<QVariantList>(unpacked.begin(), unpacked.end());
}

void TestDataUpgrade::requestsFollowTheLocalVersion()
{
    AppDataUpgrade upgrade(m_server.origin(), m_dir->path(), m_keyring);
    runUpgrade(&upgrade);
    QCOMPARE(upgrade.localVersion(), QStringLiteral("17"));
    // The URLs end in <local version>/32: with version 17 the catalogue comes from /db/17/32, the
    // images from /backupImg/17/32.
    QCOMPARE(upgrade.catalogueArchiveUrl().toString(), m_server.origin() + QStringLiteral("/db/17/32"));
    QCOMPARE(upgrade.imageArchiveUrl().toString(), m_server.origin() + QStringLiteral("/backupImg/17/32"));
    QCOMPARE(AppDataUpgrade::signatureUrl(upgrade.catalogueArchiveUrl()).toString(),
             m_server.origin() + QStringLiteral("/db/17/32.sig"));
    // Each archive, then its signature.
    QStringList requests = m_server.requests();
    QCOMPARE(requests.size(), 4);
    QVERIFY(requests.indexOf(QStringLiteral("/db/17/32")) < requests.indexOf(QStringLiteral("/db/17/32.sig")));
    QVERIFY(requests.indexOf(QStringLiteral("/backupImg/17/32"))
            < requests.indexOf(QStringLiteral("/backupImg/17/32.sig")));
    // Sorted so the exact set is compared however the two archives' requests interleave.
    requests.sort();
    QCOMPARE(requests, (QStringList{QStringLiteral("/backupImg/17/32"), QStringLiteral("/backupImg/17/32.sig"),
                                    QStringLiteral("/db/17/32"), QStringLiteral("/db/17/32.sig")}));
}

void TestDataUpgrade::noLocalVersionNoRequest()
{
    // Emptying the version table leaves no local version; the connection is closed again before
    // the upgrade reads it.
    QSqlDatabase db = openConnection(DbConnection::Catalogue);
    QSqlQuery(db).exec(QStringLiteral("delete from version"));
    closeConnection(db);
    AppDataUpgrade upgrade(m_server.origin(), m_dir->path(), m_keyring);
    upgrade.startUpgrade();
    // 300 ms gives any request time to reach the server log.
    QTest::qWait(300);
    QVERIFY(upgrade.localVersion().isEmpty());
    QVERIFY(m_server.requests().isEmpty());
}

void TestDataUpgrade::failBodyCountsUpToItsFirstNul()
{
    // Only the text up to the first NUL must equal fail: "fail\0\0tail" counts, "failed" does not,
    // and a leading NUL leaves empty text, which does not count either.
    QVERIFY(AppDataUpgrade::isNothingNewer("fail"));
    QVERIFY(AppDataUpgrade::isNothingNewer(QByteArray("fail\0\0tail", 10)));
    QVERIFY(!AppDataUpgrade::isNothingNewer("failed"));
    QVERIFY(!AppDataUpgrade::isNothingNewer(""));
    QVERIFY(!AppDataUpgrade::isNothingNewer(QByteArray("\0fail", 5)));
}

void TestDataUpgrade::answersThatKeepTheCatalogue_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("fail") << "fail";
    QTest::newRow("fail, NUL bytes, more") << "failnul";
    QTest::newRow("HTTP 404") << "error 404";
    QTest::newRow("HTTP 500") << "error 500";
    QTest::newRow("dropped mid-download") << "drop";
}

void TestDataUpgrade::answersThatKeepTheCatalogue()
{
    QFETCH(QString, mode);
    QVERIFY(m_server.setMode(QStringLiteral("db"), mode));
    QVERIFY(m_server.setMode(QStringLiteral("img"), mode));
    // Both replies were handled without any unpack starting, so the list is empty.
    const QList<QVariantList> unpacks = runUpgrade();
    QVERIFY(unpacks.isEmpty());
    // Neither archive is saved to the program folder, and the version stays 17.
    QVERIFY(!QFile::exists(programFile(QStringLiteral("softcenterdbs.tar.gz"))));
    QVERIFY(!QFile::exists(programFile(QStringLiteral("images.tar.gz"))));
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));
}

void TestDataUpgrade::newerArchivesReplaceCatalogueAndImages()
{
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));
    const QList<QVariantList> unpacks = runUpgrade();
    // Both unpacks must succeed; argument 0 names the archive in the failure message.
    QCOMPARE(unpacks.size(), 2);
    for (const QVariantList &unpack : unpacks)
        QVERIFY2(unpack.at(1).toBool(), qPrintable(unpack.at(0).toString()));
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("18"));
    // The image archive's swcpkg folder lands under data/images.
    QFile icon(programFile(QStringLiteral("data/images/swcpkg/icon")));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    QCOMPARE(icon.readAll(), QByteArray("PNG-ish"));
}

void TestDataUpgrade::shorterArchiveReplacesALongerOne()
{
    // 400 pad rows make this archive much larger than the one for version 19 below.
    const QString longer = catalogueArchive(18, 400);
    QVERIFY(serveSigned(QStringLiteral("db"), longer));
    QCOMPARE(runUpgrade().size(), 2);
    // The saved archive has exactly the size of the one served.
    QCOMPARE(QFileInfo(programFile(QStringLiteral("softcenterdbs.tar.gz"))).size(), QFileInfo(longer).size());

    const QString shorter = catalogueArchive(19);
    QVERIFY(QFileInfo(shorter).size() < QFileInfo(longer).size());
    QVERIFY(serveSigned(QStringLiteral("db"), shorter));
    QCOMPARE(runUpgrade().size(), 2);
    QFile saved(programFile(QStringLiteral("softcenterdbs.tar.gz")));
    QFile expected(shorter);
    QVERIFY(saved.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
    // Comparing bytes shows that saving the shorter archive over the longer one left none of the
    // longer one's tail behind.
    QCOMPARE(saved.readAll(), expected.readAll());
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("19"));
}

void TestDataUpgrade::oversizedArchiveKeepsTheCatalogue_data()
{
    QTest::addColumn<QString>("mode");
    // One byte over the cap is the smallest size that must be refused.
    const QString justOver = QString::number(AppDataUpgrade::catalogueArchiveCap + 1);
    QTest::newRow("length announced") << QStringLiteral("huge ") + justOver;
    // One byte over comes with the end of the reply; far over is cut off.
    QTest::newRow("no length, one byte over") << QStringLiteral("huge %1 nolength").arg(justOver);
    // Twice the cap with no length announced: the download has to be cut before it ends.
    QTest::newRow("no length, far over")
        << QStringLiteral("huge %1 nolength").arg(AppDataUpgrade::catalogueArchiveCap * 2);
}

void TestDataUpgrade::oversizedArchiveKeepsTheCatalogue()
{
    QFETCH(QString, mode);
    QVERIFY(m_server.setMode(QStringLiteral("db"), mode));
    const QList<QVariantList> unpacks = runUpgrade();
    // The image archive, within its cap, is still taken.
    QCOMPARE(unpacks.size(), 1);
    QCOMPARE(unpacks.first().at(0).toString(), QStringLiteral("images.tar.gz"));
    QVERIFY(!QFile::exists(programFile(QStringLiteral("softcenterdbs.tar.gz"))));
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));
    // Once the catalogue archive is refused for its size, its signature is never requested.
    QVERIFY(!m_server.requests().contains(QStringLiteral("/db/17/32.sig")));
}

void TestDataUpgrade::trustFollowsSchemeAndKeyring_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("keyring");
    QTest::addColumn<int>("trust");
    const int refused = int(AppDataUpgrade::Trust::Refused);
    const int https = int(AppDataUpgrade::Trust::Https);
    const int signature = int(AppDataUpgrade::Trust::Signature);
    // As the rows show: any keyring means Signature; without one, only https with a host is
    // trusted, scheme matched in any case; everything else is refused.
    QTest::newRow("http, no keyring") << "http://pub.example.org:82" << "" << refused;
    QTest::newRow("https, no keyring") << "https://pub.example.org" << "" << https;
    QTest::newRow("https with a port, no keyring") << "https://pub.example.org:8443" << "" << https;
    QTest::newRow("http, keyring") << "http://pub.example.org:82" << "/etc/k.gpg" << signature;
    QTest::newRow("https, keyring: signed all the same") << "https://pub.example.org" << "/etc/k.gpg" << signature;
    QTest::newRow("HTTPS in capitals, no keyring") << "HTTPS://pub.example.org" << "" << https;
    QTest::newRow("no origin, no keyring") << "" << "" << refused;
    QTest::newRow("https without a host") << "https://" << "" << refused;
}

void TestDataUpgrade::trustFollowsSchemeAndKeyring()
{
    QFETCH(QString, origin);
    QFETCH(QString, keyring);
    QFETCH(int, trust);
    QCOMPARE(int(AppDataUpgrade::trustFor(QUrl(origin), keyring)), trust);
}

void TestDataUpgrade::unsignedArchivesOverHttpAreNotEvenRequested()
{
    // ignoreMessage both hides this debug line and requires it: the case fails if the line is not
    // printed.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                         "^catalogue upgrade skipped: http://127\\.0\\.0\\.1:\\d+ is plain http and no "
                                         "catalogue keyring is configured")));
    // No keyring and a plain http origin: the upgrade is refused before any request.
    AppDataUpgrade upgrade(m_server.origin(), m_dir->path(), QString());
    QSignalSpy refused(&upgrade, &AppDataUpgrade::archiveRefused);
    upgrade.startUpgrade();
    QTest::qWait(500);
    // A single archiveRefused for the whole upgrade.
    QCOMPARE(refused.size(), 1);
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));
    QVERIFY(!QFile::exists(programFile(QStringLiteral("data/images/swcpkg/icon"))));
}

void TestDataUpgrade::unreadableKeyringKeepsTheCatalogue()
{
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^catalogue upgrade skipped: the catalogue "
                                                                       "keyring .*/missing\\.gpg cannot be read")));
    // The keyring path names a file that does not exist.
    AppDataUpgrade upgrade(m_server.origin(), m_dir->path(), m_work.filePath(QStringLiteral("missing.gpg")));
    upgrade.startUpgrade();
    QTest::qWait(500);
    // A configured keyring that cannot be read stops the upgrade before any request.
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));
}

void TestDataUpgrade::signaturesThatDoNotProveTheArchive_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // what the refusal must say
    // The reason column is a regular expression matched against the refusal text; gpgv's status
    // keywords appear there in escaped parentheses.
    QTest::newRow("no signature on the server") << "missing" << "could not be fetched";
    QTest::newRow("empty signature") << "empty" << "exit status|no good signature";
    QTest::newRow("signed by a key the deployment does not know") << "stranger" << "\\(ERRSIG\\)";
    QTest::newRow("the signature of another archive") << "other archive" << "\\(BADSIG\\)";
    // The refusal text states the cap as 65536 bytes; this row serves signatureCap plus one byte.
    QTest::newRow("signature over its cap") << "huge" << "longer than 65536 bytes; the fetch was cut";
    QTest::newRow("signed by a revoked key") << "revoked" << "\\(REVKEYSIG\\)";
    QTest::newRow("signed by an expired key") << "expired key" << "\\(EXPKEYSIG\\)";
    QTest::newRow("an expired signature") << "expired signature" << "\\(EXPSIG\\)";
    // gpgv reports VALIDSIG for the first and still fails.
    QTest::newRow("a good signature followed by a bad one") << "good then bad" << "\\(BADSIG\\)";
}

void TestDataUpgrade::signaturesThatDoNotProveTheArchive()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    // A faked earlier time lets a signature be made while the key or signature is still valid, so
    // it fails only at the present time.
    const QString inThePast = QStringLiteral("--faked-system-time=20200101T120000");
    // The archives themselves are good: only their signatures fail.
    const QString catalogue = catalogueArchive(18);
    const QString images = imageArchive();
    QVERIFY(m_server.serveFile(QStringLiteral("db"), catalogue));
    QVERIFY(m_server.serveFile(QStringLiteral("img"), images));
    // Both signature routes get the same fault, so both archives must be refused.
    for (const QString &route : {QStringLiteral("dbsig"), QStringLiteral("imgsig")}) {
        const QString archive = route == QLatin1String("dbsig") ? catalogue : images;
        if (fault == QLatin1String("missing")) {
            QVERIFY(m_server.setMode(route, QStringLiteral("error 404")));
        } else if (fault == QLatin1String("empty")) {
            QVERIFY(m_server.serveBody(route, QString()));
        } else if (fault == QLatin1String("stranger")) {
            QVERIFY(sign(archive, m_stranger));
            QVERIFY(m_server.serveFile(route, archive + QStringLiteral(".sig")));
        } else if (fault == QLatin1String("other archive")) {
            // A valid signature by the deployment's key, but over a different archive.
            const QString other = catalogueArchive(99);
            QVERIFY(sign(other, m_signer));
            QVERIFY(m_server.serveFile(route, other + QStringLiteral(".sig")));
        } else if (fault == QLatin1String("revoked")) {
            // Signed from m_fallen, which never saw the revocation; the deployment keyring holds
            // it.
            QVERIFY(sign(archive, m_fallen, {QStringLiteral("--local-user"), fallenKey(QStringLiteral("revoked@localhost"))}));
            QVERIFY(m_server.serveFile(route, archive + QStringLiteral(".sig")));
        } else if (fault == QLatin1String("expired key")) {
            // The key was made with a one-day expiry under a faked time; the signature is dated
            // within that day, so only the key has expired now.
            QVERIFY(sign(archive, m_fallen, {inThePast, QStringLiteral("--local-user"),
                                             fallenKey(QStringLiteral("expired@localhost"))}));
            QVERIFY(m_server.serveFile(route, archive + QStringLiteral(".sig")));
        } else if (fault == QLatin1String("expired signature")) {
            // old never expires, but this signature itself expires one day after its faked time.
            QVERIFY(sign(archive, m_fallen, {inThePast, QStringLiteral("--default-sig-expire"), QStringLiteral("1d"),
                                             QStringLiteral("--local-user"), fallenKey(QStringLiteral("old@localhost"))}));
            QVERIFY(m_server.serveFile(route, archive + QStringLiteral(".sig")));
        } else if (fault == QLatin1String("good then bad")) {
            // The good signature gets a second one, over another archive, appended to it, so the
            // file holds a valid signature followed by a bad one.
            const QString other = catalogueArchive(99);
            QVERIFY(sign(archive, m_signer));
            QVERIFY(sign(other, m_signer));
            QFile good(archive + QStringLiteral(".sig"));
            QFile bad(other + QStringLiteral(".sig"));
            QVERIFY(good.open(QIODevice::Append) && bad.open(QIODevice::ReadOnly));
            QVERIFY(good.write(bad.readAll()) > 0);
            good.close();
            QVERIFY(m_server.serveFile(route, archive + QStringLiteral(".sig")));
        } else {
            // The remaining fault, huge: a signature one byte over signatureCap.
            QVERIFY(m_server.setMode(route, QStringLiteral("huge %1").arg(AppDataUpgrade::signatureCap + 1)));
        }
    }
    AppDataUpgrade upgrade(m_server.origin(), m_dir->path(), m_keyring);
    QSignalSpy refused(&upgrade, &AppDataUpgrade::archiveRefused);
    // Both archives were fetched but neither was unpacked.
    QVERIFY(runUpgrade(&upgrade).isEmpty());
    // One refusal per archive; argument 1 carries the reason text.
    QCOMPARE(refused.size(), 2);
    for (const QVariantList &refusal : qAsConst(refused))
        QVERIFY2(refusal.at(1).toString().contains(QRegularExpression(reason)), qPrintable(refusal.at(1).toString()));
    QVERIFY(!QFile::exists(programFile(QStringLiteral("softcenterdbs.tar.gz"))));
    QVERIFY(!QFile::exists(programFile(QStringLiteral("images.tar.gz"))));
    QVERIFY(!QFile::exists(programFile(QStringLiteral("data/images/swcpkg/icon"))));
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));
    // No checking leftovers in the program directory.
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral(".verify-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());

    // The same archives with their own signatures are taken.
    for (const char *route : {"dbsig", "imgsig"})
        QVERIFY(m_server.setMode(QString::fromLatin1(route), QStringLiteral("ok")));
    QVERIFY(serveSigned(QStringLiteral("db"), catalogue));
    QVERIFY(serveSigned(QStringLiteral("img"), images));
    // Version 18 shows that the same archive files are accepted once their signatures match.
    QCOMPARE(runUpgrade().size(), 2);
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("18"));
}

void TestDataUpgrade::gpgvRunsThatDoNotProveTheArchive_data()
{
    // gpgv's status lines and exit status as the verifier reads them.
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("taken");
    // A good run: NEWSIG, then GOODSIG and VALIDSIG lines for the same key.
    const QByteArray good = "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG C02D254554B25C47 a <a@l>\n"
                            "[GNUPG:] VALIDSIG CA4189EABD40DC364B0EA7A1C02D254554B25C47 2026-12-13 1797203122 0 4 0 "
                            "22 8 00 CA4189EABD40DC364B0EA7A1C02D254554B25C47\n";
    // Only exit 0 with both GOODSIG and VALIDSIG is taken; any non-zero exit refuses, good lines
    // or not.
    QTest::newRow("good, exit 0") << good << 0 << true;
    QTest::newRow("good, exit 1") << good << 1 << false;
    QTest::newRow("good, exit 2") << good << 2 << false;
    // Cutting the good run at VALIDSIG gives each line without the other.
    QTest::newRow("VALIDSIG without GOODSIG") << good.mid(good.indexOf("[GNUPG:] VALIDSIG")) << 0 << false;
    QTest::newRow("GOODSIG without VALIDSIG") << good.left(good.indexOf("[GNUPG:] VALIDSIG")) << 0 << false;
    QTest::newRow("nothing") << QByteArray() << 0 << false;
    // Each failure keyword refuses, whether it follows a good signature or comes before one;
    // addRow names the rows after the keyword.
    for (const char *keyword : {"REVKEYSIG", "EXPKEYSIG", "EXPSIG", "ERRSIG", "BADSIG"}) {
        QTest::addRow("good and %s, exit 0", keyword)
            << good + "[GNUPG:] NEWSIG\n[GNUPG:] " + keyword + " C02D254554B25C47 a <a@l>\n" << 0 << false;
        QTest::addRow("%s first, exit 0", keyword)
            << QByteArray("[GNUPG:] ") + keyword + " 0 1 2\n" + good << 0 << false;
    }
    // Taken: a keyword that appears inside a user id after GOODSIG's key id is not read as a
    // status, only the word right after the [GNUPG:] prefix is.
    QTest::newRow("a keyword inside a user id is not a status")
        << QByteArray("[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG C02D254554B25C47 REVKEYSIG <a@l>\n")
               + good.mid(good.indexOf("[GNUPG:] VALIDSIG")) << 0 << true;
}

void TestDataUpgrade::gpgvRunsThatDoNotProveTheArchive()
{
    QFETCH(QByteArray, status);
    QFETCH(int, exitCode);
    QFETCH(bool, taken);
    // refusalOf() returns an empty string when the archive is taken.
    QCOMPARE(ArchiveVerifier::refusalOf(true, exitCode, status).isEmpty(), taken);
    // With false as the first argument every row is refused, including exit 0 with good lines.
    QVERIFY(!ArchiveVerifier::refusalOf(false, 0, status).isEmpty());
}

bool TestDataUpgrade::makeCertificate(const QString &name)
{
    // A self-signed P-256 certificate valid for two days, naming loopback both as CN and as an IP
    // subjectAltName so host checks pass for the server's origin; -nodes leaves the key
    // unencrypted so the server can load it.
    return QProcess::execute(QStringLiteral("openssl"),
                             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                              QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                              QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                              QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                              m_work.filePath(name + QStringLiteral(".key")), QStringLiteral("-out"),
                              m_work.filePath(name + QStringLiteral(".pem"))})
        == 0;
}

void TestDataUpgrade::httpsOriginIsTakenWithoutSignatureWhenItsCertificateIsTrusted()
{
    // Two https servers serving the same unsigned archives: one whose
    // certificate the machine trusts, one whose it does not.
    QVERIFY(makeCertificate(QStringLiteral("trusted")));
    QVERIFY(makeCertificate(QStringLiteral("unknown")));
    // Adds only the trusted certificate to Qt's default CA list for the rest of the process; the
    // other one fails verification.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(m_work.filePath(QStringLiteral("trusted.pem"))));
    QSslConfiguration::setDefaultConfiguration(tls);
    PublishingServer trusted;
    PublishingServer unknown;
    trusted.setTls(m_work.filePath(QStringLiteral("trusted.pem")), m_work.filePath(QStringLiteral("trusted.key")));
    unknown.setTls(m_work.filePath(QStringLiteral("unknown.pem")), m_work.filePath(QStringLiteral("unknown.key")));
    QVERIFY(trusted.start());
    QVERIFY(unknown.start());
    QVERIFY(trusted.origin().startsWith(QLatin1String("https://")));
    // Both servers get unsigned archives only; no sig routes are set.
    for (PublishingServer *server : {&trusted, &unknown}) {
        QVERIFY(server->serveFile(QStringLiteral("db"), catalogueArchive(18)));
        QVERIFY(server->serveFile(QStringLiteral("img"), imageArchive()));
    }

    // With no keyring and an https origin, trust rests on the certificate alone; the unknown one
    // fails, so nothing is unpacked and the version stays 17.
    AppDataUpgrade fromUnknown(unknown.origin(), m_dir->path(), QString());
    QVERIFY(runUpgrade(&fromUnknown).isEmpty());
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("17"));

    AppDataUpgrade fromTrusted(trusted.origin(), m_dir->path(), QString());
    QCOMPARE(runUpgrade(&fromTrusted).size(), 2);
    QCOMPARE(AppDataUpgrade::readLocalVersion(), QStringLiteral("18"));
    QVERIFY(QFile::exists(programFile(QStringLiteral("data/images/swcpkg/icon"))));
    // No signature was asked for.
    QCOMPARE(trusted.requests(), (QStringList{QStringLiteral("/db/17/32"), QStringLiteral("/backupImg/17/32")}));
}

QTEST_GUILESS_MAIN(TestDataUpgrade)
#include "test_data_upgrade.moc"
