/*
 * Builds a throwaway program installation for bridge tests: a temporary program folder with
 * catalogue databases that an external tool makes from a generated package index, a private system
 * bus, the database tables, and a probe HTML page whose JavaScript functions record every call
 * made into them. The constructor does these steps in order and stops at the first failure,
 * leaving isValid false and the reason in errorString. createWindow then builds the window world
 * and loads the probe page, after which js, calls and clearCalls read and reset what the window
 * sent to the page. Other helpers replace apt-get-bash.py, write responses.json, read
 * received.log, and query the program's SQLite files under their own connection names.
 */
#include "BridgeFixture.h"

#include "app/DbSchema.h"
#include "base/Globals.h"
#include "store/DbConnection.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// Writes one Packages paragraph per entry, ending in a blank line; for example, name foo and
// version 1.0 give the Filename softcenter/foo_1.0_all.deb.
QString packagesIndex(const QList<BridgeFixture::Entry> &entries)
{
    QString index;
    for (const BridgeFixture::Entry &entry : entries) {
        index += QStringLiteral("Package: %1\nVersion: %2\nArchitecture: all\nSection: %3\nPriority: optional\n"
                                "Maintainer: Test <test@example.org>\nFilename: softcenter/%1_%2_all.deb\n"
                                "Size: 2048\nDescription: %4\n\n")
                     .arg(entry.name, entry.version, entry.section, entry.description);
    }
    return index;
}

}

// m_valid is set only on the last line, so any early return leaves isValid false; the || there
// records the message while still yielding false.
BridgeFixture::BridgeFixture(const QList<Entry> &entries)
{
    if (!m_program.isValid() || !m_repo.isValid()) {
        fail(QStringLiteral("no temporary folders"));
        return;
    }
    // Whatever the window asks of the system bus goes to the test's own.
    if (!processPrivateSystemBus().start()) {
        fail(QStringLiteral("no private system bus"));
        return;
    }
    // makeCatalogue records its own reason on failure.
    if (!makeCatalogue(entries))
        return;
    setProgramDir(m_program.path());
    addProgramConnections(m_program.path());
    DbSchema::createTables();
    offlineState = 1;
    m_valid = m_program.writeFile(QStringLiteral("html/probe.html"), probePageHtml().toUtf8())
        || fail(QStringLiteral("cannot write the probe page"));
}

// The window world is reset first so nothing of it still holds a database connection when every
// named connection is removed.
BridgeFixture::~BridgeFixture()
{
    m_world.reset();
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
    setProgramDir(QString());
    offlineState = -1;
}

// Always returns false, so callers can write return fail(...) or ok || fail(...).
bool BridgeFixture::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool BridgeFixture::isValid() const
{
    return m_valid;
}

QString BridgeFixture::errorString() const
{
    return m_error;
}

QString BridgeFixture::programPath() const
{
    return m_program.path();
}

// The merged output channel puts both output streams into the failure message. A run longer than
// 60 seconds or a nonzero exit code fails.
bool BridgeFixture::makeCatalogue(const QList<Entry> &entries)
{
    const QString repo = m_repo.path();
    if (!QDir().mkpath(repo + QStringLiteral("/softcenter")))
        return fail(QStringLiteral("cannot make the repository folder"));
    QFile index(repo + QStringLiteral("/softcenter/Packages"));
    if (!index.open(QIODevice::WriteOnly) || index.write(packagesIndex(entries).toUtf8()) < 0)
        return fail(QStringLiteral("cannot write the index"));
    index.close();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(SWC_CATALOGUE_TOOL), {QStringLiteral("--local-repo"), repo});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return fail(QStringLiteral("catalogue tool failed: ") + QString::fromUtf8(tool.readAll()));
    for (const QString &file : {QStringLiteral("softwarecenter2.db"), QStringLiteral("softwarecenter3.db")}) {
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(m_program.filePath(file));
        if (!QFile::copy(repo + QStringLiteral("/softcenter/") + file, m_program.filePath(file)))
            return fail(QStringLiteral("cannot copy ") + file);
    }
    return true;
}

bool BridgeFixture::useRecordingWorker()
{
    const QString worker = m_program.filePath(QStringLiteral("apt-get-bash.py"));
    // Removed first for the same reason: QFile::copy will not replace it.
    QFile::remove(worker);
    return QFile::copy(QStringLiteral(SWC_SOURCE_DIR "/tests/support/stand_in_worker.py"), worker);
}

QStringList BridgeFixture::workerLines() const
{
    QFile log(m_program.filePath(QStringLiteral("received.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Gives an empty list if the log does not exist yet; blank lines are dropped, so the size
    // counts only non-empty lines.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool BridgeFixture::setWorkerResponses(const QMap<QString, QStringList> &responses) const
{
    // Each key becomes a JSON array of its strings, for example {"k": ["a", "b"]}.
    QJsonObject object;
    for (auto it = responses.constBegin(); it != responses.constEnd(); ++it)
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    return m_program.writeFile(QStringLiteral("responses.json"), QJsonDocument(object).toJson());
}

// Rereads the whole log every 20 ms; qWait keeps the event loop running meanwhile, so the window
// can go on working while the test waits.
bool BridgeFixture::waitForWorkerLines(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (workerLines().size() < count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Must follow a valid construction; duties, window and view all depend on the world made here, and
// duties dereferences it unchecked.
bool BridgeFixture::createWindow()
{
    // The fixture sets the connection status itself; the connectivity watch
    // would find no publishing server here and take the window offline.
    qputenv("SWCENTER_DEMO_STATUS", "1");
    m_world = std::make_unique<WindowWorld>();
    m_world->window()->setEmitOnKeyword(false);
    return loadProbePage();
}

const ProgramServices::Duties &BridgeFixture::duties() const
{
    return m_world->duties();
}

MainWindow *BridgeFixture::window() const
{
    return m_world ? m_world->window() : nullptr;
}

QWebView *BridgeFixture::view() const
{
    return m_world ? m_world->window()->webView() : nullptr;
}

// The spy exists before load is called, so no loadFinished is missed. Signals are taken one at a
// time, and any whose view and requested URLs are not both the target are dropped. The wait gets
// only what is left of the 15-second budget.
bool BridgeFixture::loadPage(const QUrl &url)
{
    // A load still running (a navigation the window started) may finish,
    // or be cut short, first.
    QSignalSpy finished(view(), &QWebView::loadFinished);
    view()->load(url);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        if (finished.isEmpty() && !finished.wait(int(15000 - timer.elapsed())))
            return false;
        const bool ok = finished.takeFirst().first().toBool();
        if (view()->url() == url && !view()->page()->mainFrame()->requestedUrl().isEmpty()
            && view()->page()->mainFrame()->requestedUrl() == url)
            return ok;
    }
    return false;
}

bool BridgeFixture::loadProbePage()
{
    return loadPage(QUrl::fromLocalFile(m_program.filePath(QStringLiteral("html/probe.html"))));
}

QVariant BridgeFixture::js(const QString &script) const
{
    return view()->page()->mainFrame()->evaluateJavaScript(script);
}

// The JSON round trip turns the page array into a QVariantList of lists such as
// ["searchSoftwares", "a", 2]; || [] gives an empty list when window.calls is undefined.
QVariantList BridgeFixture::calls() const
{
    return QJsonDocument::fromJson(js(QStringLiteral("JSON.stringify(window.calls || [])")).toString().toUtf8())
        .toVariant()
        .toList();
}

void BridgeFixture::clearCalls() const
{
    js(QStringLiteral("window.calls = []"));
}

// The inner block destroys the QSqlDatabase and query before removeDatabase runs. Values are bound
// in order; the result is the first column of the first row, or an invalid QVariant if opening,
// executing or finding a row fails.
QVariant BridgeFixture::scalar(const QString &relativeDb, const QString &sql, const QVariantList &values) const
{
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture-read"));
        db.setDatabaseName(m_program.filePath(relativeDb));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (query.exec() && query.next())
                result = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture-read"));
    return result;
}

// Built the same way under its own connection name; returns false when the file cannot be opened
// or the statement fails.
bool BridgeFixture::exec(const QString &relativeDb, const QString &sql, const QVariantList &values) const
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture-write"));
        db.setDatabaseName(m_program.filePath(relativeDb));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture-write"));
    return ok;
}

QString BridgeFixture::probePageHtml()
{
    // Every page function the program calls, recording its arguments.
    static const char *functions[] = {"receiveAllMSGsFromQT", "_checkSoftwareStatus", "clipboardPaste",
                                      "clipboardCut", "listUpgradeSoftwares", "searchSoftwares",
                                      "initUpdateSoftwares", "initUninstallSoftwares", "initIgnoreSoftwares",
                                      "canBeUpdatedNum", "updateIgnoreNum", "updateButtunStatus",
                                      "updatingTaskList", "removeTr"};
    QString script = QStringLiteral(
        "window.calls = [];\n"
        "function record(name, args) {\n"
        "  var call = [name];\n"
        "  for (var i = 0; i < args.length; ++i) call.push(args[i]);\n"
        "  window.calls.push(call);\n"
        "}\n");
    // Each name becomes a global function that passes its name and arguments to record.
    for (const char *name : functions)
        script += QStringLiteral("function %1() { record('%1', arguments); }\n").arg(QLatin1String(name));
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>%1</script></head>"
                          "<body>probe</body></html>")
        .arg(script);
}

// An empty title falls back to the package name, and both version fields are "1.0".
SoftwareModel BridgeFixture::installedRow(const QString &name, qint64 softwareId, qint16 status,
                                          const QString &title)
{
    SoftwareModel model;
    model.packageName = name;
    model.softwareId = softwareId;
    model.title = title.isEmpty() ? name : title;
    model.cv = QStringLiteral("1.0");
    model.nv = QStringLiteral("1.0");
    model.status = status;
    model.method = 4;
    model.categoryId = 2;
    model.size = 4096;
    model.record = 1;
    return model;
}
