// The repair banner at the real program's pages: the main window with the
// real page bridge and services, dpkg really interrupted between unpack and
// configure (a package of a local repository unpacked with dpkg --unpack).
// The start's audit raises the banner on every page; "修复" runs the repair
// task line through the engine; a worker stand-in that speaks the worker's
// protocol does what the worker's repair does (dpkg --configure -a), and the
// banner goes once dpkg's real audit is clean. Root only; run under the
// shared dpkg lock.

#include "LocalAptRepo.h"
#include "PageSession.h"

#include "store/SoftwareDao.h"

#include <QProcess>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kPackage = QStringLiteral("swctest-repair-app");

// Answers "repair " as the worker does: dpkg --configure -a, with progress
// and a final report; any other task line fails.
const char kRepairingWorker[] = R"PY(#!/usr/bin/python3
import os, socket, subprocess, sys
port = int(sys.argv[1])
token = os.environ.get("SWC_WORKER_TOKEN", "")
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
def send(*fields):
    sock.sendto((";".join(fields) + ";" + token).encode("latin-1"), ("127.0.0.1", port))
while True:
    line = sys.stdin.readline()
    if not line:
        break
    word, _, arg = line.strip("\r\n").partition(" ")
    if word == "repair":
        send("repair", "", "inprogress", "", "", "", "10", "no", "no", "dpkg --configure -a", "", "")
        done = subprocess.run(["dpkg", "--configure", "-a"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        status = "success" if done.returncode == 0 else "failed"
        send("repair", "", status, "", "", "", "100", "no", "no", "", "", "")
    elif word:
        send(word, arg, "failed", "", "", "", "0", "no", "no", "not in this test", "", "")
)PY";

QString runDpkg(const QStringList &arguments)
{
    QProcess dpkg;
    dpkg.setProcessChannelMode(QProcess::MergedChannels);
    dpkg.start(QStringLiteral("dpkg"), arguments);
    dpkg.waitForFinished(120000);
    return QString::fromLocal8Bit(dpkg.readAll());
}

} // namespace

class PagesRepairTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void interruptedDpkgShowsTheBannerAndRepairClearsIt();

private:
    bool bannerShown() const;

    std::unique_ptr<LocalAptRepo> m_repo;
    std::unique_ptr<PageSession> m_session;
};

void PagesRepairTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("interrupts the real dpkg: needs root");
    m_repo = std::make_unique<LocalAptRepo>();
    QVERIFY2(m_repo->addPackage({kPackage}), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->publish(LocalAptRepo::Transport::File), qPrintable(m_repo->errorString()));
    QVERIFY2(m_repo->update(), qPrintable(m_repo->errorString()));
    const QString unpack = runDpkg({QStringLiteral("--unpack"), m_repo->debPath(kPackage, QStringLiteral("1.0"))});
    QVERIFY2(runDpkg({QStringLiteral("--audit")}).contains(kPackage), qPrintable(unpack));
    qputenv("APT_CONFIG", m_repo->aptConfigPath().toLocal8Bit());

    m_session = std::make_unique<PageSession>();
    QVERIFY2(m_session->writeCatalogue(m_repo->environment()), qPrintable(m_session->errorString()));
    QFile worker(m_session->path() + QStringLiteral("/apt-get-bash.py"));
    QVERIFY(worker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    worker.write(kRepairingWorker);
    worker.close();
    QVERIFY2(m_session->openWindow(), qPrintable(m_session->errorString()));
}

void PagesRepairTest::cleanupTestCase()
{
    m_session.reset();
    runDpkg({QStringLiteral("--configure"), QStringLiteral("-a")});
    m_repo.reset();   // purges the package
    qunsetenv("APT_CONFIG");
}

bool PagesRepairTest::bannerShown() const
{
    return m_session->eval(QStringLiteral("(function () { var b = document.getElementById('repair-banner');"
                                          " return !!b && b.offsetHeight > 0; })()"))
        .toBool();
}

void PagesRepairTest::interruptedDpkgShowsTheBannerAndRepairClearsIt()
{
    PageSession &s = *m_session;
    // The start's check is followed by dpkg's audit.
    QVERIFY2(s.waitFor(QStringLiteral("!!document.getElementById('repair-banner')"), 60000),
             qPrintable(s.text(QStringLiteral("body"))));
    QVERIFY(bannerShown());
    QVERIFY(s.text(QStringLiteral("#repair-banner")).contains(QStringLiteral("软件包系统需要修复")));
    QVERIFY(s.text(QStringLiteral("#repair-banner")).contains(kPackage));
    QCOMPARE(s.text(QStringLiteral("#repair-button")).trimmed(), QStringLiteral("修复"));
    // The banner sits above the page and leaves the page's own header usable.
    QVERIFY(s.eval(QStringLiteral("document.getElementById('repair-banner').getBoundingClientRect().bottom <="
                                  " document.getElementById('app').getBoundingClientRect().top + 1"))
                .toBool());
    s.screenshot(QStringLiteral("repair-banner-home"), QSize(919, 660));

    // Every page shows it, read from the program as the page loads.
    s.eval(QStringLiteral("window.location.href = 'list_apttasks.html'"));
    QVERIFY(s.waitForPage(QStringLiteral("list_apttasks.html")));
    QVERIFY(s.waitFor(QStringLiteral("!!document.getElementById('repair-banner')")));
    QVERIFY(bannerShown());

    // The repair runs as a task of the engine, with its row on the task page.
    QVERIFY(s.click(QStringLiteral("#repair-button")));
    QVERIFY2(s.waitFor(QStringLiteral("(function () { var t = SwcUi.tasks.rows['repair'];"
                                      " return !!t && t.phase === 'done'; })()"),
                       120000),
             qPrintable(s.text(QStringLiteral("#tasks"))));
    QVERIFY(s.text(QStringLiteral("#tasks")).contains(QStringLiteral("修复完成")));
    // dpkg's own audit is clean now: the banner goes.
    QVERIFY2(s.waitFor(QStringLiteral("!document.getElementById('repair-banner')"), 30000),
             qPrintable(s.text(QStringLiteral("body"))));
    QVERIFY(runDpkg({QStringLiteral("--audit")}).trimmed().isEmpty());
    QVERIFY(LocalAptRepo::isInstalled(kPackage));
    // The records follow dpkg after the repair.
    QTRY_VERIFY_WITH_TIMEOUT(SoftwareDao::isListedInstalled(SoftwareDao().findByPackageName(kPackage).status), 60000);
}

QTEST_MAIN(PagesRepairTest)
#include "tst_pages_repair.moc"
