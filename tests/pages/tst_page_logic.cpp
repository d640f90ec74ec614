/*
 * Runs the pages' shared branching script inside a QWebView and checks it row by row against
 * expected JSON text. initTestCase loads the i18n scripts and the logic into one frame, then
 * defines the helpers pick, TASK, task and rec there. Each test slot then calls check, which reads
 * the current row's expression and expected text, wraps the expression in JSON.stringify,
 * evaluates it in that same frame and compares the strings. Each _data method declares its columns
 * through columns() before adding rows, and the status rows tie the script's names to the numbers
 * of SoftwareStatus::Code.
 */
#include "store/SoftwareStatus.h"

#include <QFile>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

// The pages' branching logic (html/js/swc-logic.js) run in the program's own
// web engine: every row evaluates one expression and compares its JSON text.
class PageLogicTest final : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before any other test function, so the scripts and helpers it defines
    // in the frame are shared by every row that follows; if it fails, the remaining tests are not
    // run.
    void initTestCase();

    // Every test slot below only delegates to check; the rows added by the matching _data function
    // are all that differs between them.
    void formatting_data();
    void formatting() { check(); }
    void paging_data();
    void paging() { check(); }
    void buttonStates_data();
    void buttonStates() { check(); }
    void statusTableMatchesTheProgram_data();
    void statusTableMatchesTheProgram() { check(); }
    void taskRows_data();
    void taskRows() { check(); }
    void scoresAndAddresses_data();
    void scoresAndAddresses() { check(); }

private:
    // Evaluates the current row in m_view's frame; it depends on the globals left there by
    // initTestCase.
    void check();
    // Static because it only touches the QtTest data table and not the view.
    static void columns();

    // The single page whose main frame keeps the loaded scripts and helper functions for the whole
    // run; each row evaluates in this frame, so globals defined by one evaluation stay visible to
    // later ones.
    QWebView m_view;
};

void PageLogicTest::initTestCase()
{
    // The logic speaks through the page catalogue, loaded before it as on
    // every page; without the program object it is the Chinese one.
    QWebFrame *frame = m_view.page()->mainFrame();
    // swc-logic.js comes last in this list, so both catalogues and the i18n script have already
    // been evaluated when the logic runs.
    for (const char *name : {"js/swc-i18n.js", "i18n/zh_CN.js", "i18n/en.js", "js/swc-logic.js"}) {
        // SWC_PROGRAM_DIR must expand to a string literal, because it is joined to "/html/" by
        // adjacent-literal concatenation; e.g. the name js/swc-logic.js gives
        // <dir>/html/js/swc-logic.js.
        QFile script(QStringLiteral(SWC_PROGRAM_DIR "/html/") + QLatin1String(name));
        // On failure the file name becomes the message and initTestCase returns at once, so no
        // later script is loaded.
        QVERIFY2(script.open(QIODevice::ReadOnly), name);
        // Read as UTF-8 so the Chinese text in the catalogues reaches the engine intact; the
        // result of each evaluation is discarded.
        frame->evaluateJavaScript(QString::fromUtf8(script.readAll()));
    }
    // The results above are thrown away, so this is the one check that the logic script actually
    // ran and defined SwcLogic.
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("typeof SwcLogic")).toString(), QStringLiteral("object"));
    // pick(o, keys): the named members of o, for comparing part of a record.
    frame->evaluateJavaScript(QStringLiteral(
        "function pick(o, keys) { var r = {}; keys.forEach(function (k) { r[k] = o[k]; }); return r; }"
        "var TASK = ['phase', 'stateText', 'command', 'progress', 'transferText', 'speedText',"
        "            'canPause', 'canCancel', 'canResume', 'reason'];"
        "function task(r, previous) { return pick(SwcLogic.taskView(r, previous), TASK); }"
        "function rec(o) { var base = { software: 'gimp', title: 'GIMP', APT_CMD: 'install',"
        "  APT_EXEC_STATUS: 'inprogress', BYTES_DONE: '', BYTES_TOTAL: '', SPEED: '', PROGRESS: 0,"
        "  APT_PAUSE_STATUS: 'no', APT_CANCEL_STATUS: 'no', softwareStatus: 2 };"
        "  for (var k in o) base[k] = o[k]; return base; }"));
}

void PageLogicTest::columns()
{
    // Every row must supply values in this order, expression first and expected text second, and
    // check fetches them by these exact names.
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
}

void PageLogicTest::check()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    // JSON.stringify turns every result into text, so strings come back quoted: formatBytes(0)
    // yields "0 B" with its quotes, which is why the expected strings carry escaped quotes. Object
    // members that are undefined are left out of the text.
    const QVariant result =
        m_view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("JSON.stringify(") + expression + ")");
    // A plain text comparison, so key order matters: pick builds its object in the order of the
    // keys it is given, and the expected JSON lists the keys in that same order.
    QCOMPARE(result.toString(), expected);
}

void PageLogicTest::formatting_data()
{
    columns();
    // Units step by 1024: 1023 stays in bytes, 1024 becomes 1 KB and 1536/1024 gives 1.5 KB.
    QTest::newRow("zero bytes") << "SwcLogic.formatBytes(0)" << "\"0 B\"";
    QTest::newRow("just under a KB") << "SwcLogic.formatBytes(1023)" << "\"1023 B\"";
    QTest::newRow("one KB") << "SwcLogic.formatBytes(1024)" << "\"1 KB\"";
    QTest::newRow("one and a half KB") << "SwcLogic.formatBytes(1536)" << "\"1.5 KB\"";
    // 153600/1024 = 150 exactly, and the row expects no trailing ".0" to be shown.
    QTest::newRow("150 KB has no decimal") << "SwcLogic.formatBytes(153600)" << "\"150 KB\"";
    // Text input is parsed as a number: '5242880' is 5 × 1048576, which gives 5 MB.
    QTest::newRow("decimal text") << "SwcLogic.formatBytes('5242880')" << "\"5 MB\"";
    QTest::newRow("GB") << "SwcLogic.formatBytes(3 * 1073741824)" << "\"3 GB\"";
    // An empty, negative or non-numeric value gives empty text rather than "0 B".
    QTest::newRow("empty text") << "SwcLogic.formatBytes('')" << "\"\"";
    QTest::newRow("negative") << "SwcLogic.formatBytes(-1)" << "\"\"";
    QTest::newRow("not a number") << "SwcLogic.formatBytes('12abc')" << "\"\"";
    // formatSize shows a fixed text for -1; row 91 shows that 0 also counts as unknown and that a
    // second argument replaces that text.
    QTest::newRow("size unknown") << "SwcLogic.formatSize(-1)" << "\"大小未知\"";
    QTest::newRow("size known") << "SwcLogic.formatSize(2048)" << "\"2 KB\"";
    QTest::newRow("size unknown, own text") << "SwcLogic.formatSize(0, '未知')" << "\"未知\"";
    // The worker's own speed text is normalised: 512.0KB/s loses its ".0" and gains a space before
    // the unit.
    QTest::newRow("worker speed KB") << "SwcLogic.formatSpeed('512.0KB/s')" << "\"512 KB/s\"";
    // One decimal is kept: 1.55 rounds to 1.6.
    QTest::newRow("worker speed MB") << "SwcLogic.formatSpeed('1.55MB/s')" << "\"1.6 MB/s\"";
    // A bare number is read as bytes per second: 2048 gives 2 KB/s.
    QTest::newRow("bytes per second") << "SwcLogic.formatSpeed('2048')" << "\"2 KB/s\"";
    // A zero speed, whether bare or in the worker's form, and the word 'no' all give empty text.
    QTest::newRow("zero speed") << "SwcLogic.formatSpeed('0')" << "\"\"";
    QTest::newRow("zero worker speed") << "SwcLogic.formatSpeed('0.0KB/s')" << "\"\"";
    QTest::newRow("no speed") << "SwcLogic.formatSpeed('no')" << "\"\"";
    QTest::newRow("empty speed") << "SwcLogic.formatSpeed('')" << "\"\"";
    // Text that matches no known form is only trimmed and then kept.
    QTest::newRow("unknown speed text kept") << "SwcLogic.formatSpeed(' fast ')" << "\"fast\"";
    QTest::newRow("transfer") << "SwcLogic.formatTransfer('1048576', '5242880')" << "\"1 MB / 5 MB\"";
    // Without a total no transfer text is produced.
    QTest::newRow("transfer without total") << "SwcLogic.formatTransfer('100', '')" << "\"\"";
    // Done is capped at the total: 600 of 500 shows as 500 B / 500 B.
    QTest::newRow("transfer done beyond total") << "SwcLogic.formatTransfer('600', '500')" << "\"500 B / 500 B\"";
    // An empty done count is read as 0, unlike an empty total.
    QTest::newRow("transfer done empty") << "SwcLogic.formatTransfer('', '2048')" << "\"0 B / 2 KB\"";
    QTest::newRow("page text ascii") << "SwcLogic.toPageText('gimp 2')" << "\"gimp 2\"";
    // toPageText yields one character per UTF-8 byte: 文 (U+6587) encodes as E6 96 87, which is
    // 230, 150, 135.
    QTest::newRow("page text Chinese: UTF-8 bytes one per character")
        << "SwcLogic.toPageText('文').split('').map(function (c) { return c.charCodeAt(0); })"
        << "[230,150,135]";
    // null gives empty text.
    QTest::newRow("page text empty") << "SwcLogic.toPageText(null)" << "\"\"";
}

void PageLogicTest::paging_data()
{
    columns();
    // %1 is the total count and %2 the requested page; the page size is fixed at 12 rows.
    const QString pager = QStringLiteral("SwcLogic.pagerOf({ totalCount: %1, pageSize: 12, currentPageNo: %2 })");
    // ceil(25/12) = 3 pages; page 1 covers items 1 to 12.
    QTest::newRow("25 results, page 1") << pager.arg(25).arg(1)
        << "{\"total\":25,\"pages\":3,\"current\":1,\"hasPrev\":false,\"hasNext\":true,\"first\":1,\"last\":12}";
    // Page 3 starts at 2×12+1 = 25 and its last item is min(36, 25) = 25.
    QTest::newRow("25 results, page 3") << pager.arg(25).arg(3)
        << "{\"total\":25,\"pages\":3,\"current\":3,\"hasPrev\":true,\"hasNext\":false,\"first\":25,\"last\":25}";
    QTest::newRow("24 results fill two pages") << pager.arg(24).arg(2)
        << "{\"total\":24,\"pages\":2,\"current\":2,\"hasPrev\":true,\"hasNext\":false,\"first\":13,\"last\":24}";
    // 13 results give 2 pages, so the requested page 9 is clamped to 2, which holds item 13 only.
    QTest::newRow("page beyond the end is the last page") << pager.arg(13).arg(9)
        << "{\"total\":13,\"pages\":2,\"current\":2,\"hasPrev\":true,\"hasNext\":false,\"first\":13,\"last\":13}";
    // Missing fields count as zero, and current is 0 rather than 1 when nothing was found.
    QTest::newRow("empty object: no result") << "SwcLogic.pagerOf({})"
        << "{\"total\":0,\"pages\":0,\"current\":0,\"hasPrev\":false,\"hasNext\":false,\"first\":0,\"last\":0}";
    QTest::newRow("one page") << "SwcLogic.pageNumbers(1, 1)" << "[1]";
    QTest::newRow("no pages") << "SwcLogic.pageNumbers(0, 0)" << "[]";
    // "…" stands for skipped pages. The rows fit a window of two pages on either side of the
    // current page, plus the first and the last page: (5, 10) gives the window 3–7, the lone page
    // 2 is shown rather than a gap, and 8–9 collapse into one "…".
    QTest::newRow("start of many") << "SwcLogic.pageNumbers(1, 10)" << "[1,2,3,\"…\",10]";
    QTest::newRow("middle") << "SwcLogic.pageNumbers(5, 10)" << "[1,2,3,4,5,6,7,\"…\",10]";
    QTest::newRow("end") << "SwcLogic.pageNumbers(10, 10)" << "[1,\"…\",8,9,10]";
    // Window 2–6 of 7 pages leaves no gap of two or more, so all seven numbers appear.
    QTest::newRow("a gap of one page shows the page") << "SwcLogic.pageNumbers(4, 7)" << "[1,2,3,4,5,6,7]";
    // Window 2653–2657, with both gaps to the first and last page collapsed.
    QTest::newRow("5310 pages of the whole catalogue") << "SwcLogic.pageNumbers(2655, 5310)"
        << "[1,\"…\",2653,2654,2655,2656,2657,\"…\",5310]";
    // 45 items in pages of 20: page 2 starts at index 20 and holds 20 items, and ceil(45/20) = 3
    // pages.
    QTest::newRow("client page 2 of 45 rows")
        << "(function () { var l = []; for (var i = 0; i < 45; i++) l.push(i);"
           " var p = SwcLogic.slicePage(l, 2, 20); return [p.items[0], p.items.length, p.current, p.pages]; })()"
        << "[20,20,2,3]";
    // Three items make one page, so the requested page 5 is clamped to 1.
    QTest::newRow("client page beyond the end") << "(function () { var p = SwcLogic.slicePage([1, 2, 3], 5, 20);"
                                                   " return [p.items, p.current, p.pages]; })()"
                                                << "[[1,2,3],1,1]";
    QTest::newRow("client page of nothing") << "SwcLogic.slicePage([], 1, 20).pages" << "0";
    // sortField maps the page's sort keys to query sort expressions.
    QTest::newRow("sort rating") << "SwcLogic.sortField('rating')" << "\"score/ratercount\"";
    QTest::newRow("sort name") << "SwcLogic.sortField('name')" << "\"title\"";
    QTest::newRow("sort downloads") << "SwcLogic.sortField('downloads')" << "\"totalDownloadedCount\"";
    // Any key outside the known set falls back to the downloads column, so the text given is never
    // passed through.
    QTest::newRow("unknown sort never reaches the query")
        << "SwcLogic.sortField('title; drop table isoftware')" << "\"totalDownloadedCount\"";
    QTest::newRow("direction asc") << "SwcLogic.sortDirection('asc')" << "\"asc\"";
    // Only 'asc' is kept; anything else becomes 'desc'.
    QTest::newRow("unknown direction") << "SwcLogic.sortDirection('sideways')" << "\"desc\"";
}

void PageLogicTest::statusTableMatchesTheProgram_data()
{
    // The pages' names for the status codes stand for the numbers the
    // program sends.
    columns();
    // Each script name is paired with the enum value the program sends, so a change on either side
    // breaks a row.
    const struct {
        const char *name;
        SoftwareStatus::Code code;
    } rows[] = {
        {"NOT_INSTALLED", SoftwareStatus::NotInstalled}, {"INSTALLING", SoftwareStatus::Installing},
        {"INSTALLED", SoftwareStatus::Installed},        {"REMOVING", SoftwareStatus::Removing},
        {"REMOVED", SoftwareStatus::Removed},            {"UPGRADABLE", SoftwareStatus::Upgradable},
        {"UPGRADING", SoftwareStatus::Upgrading},        {"UPGRADED", SoftwareStatus::Upgraded},
        {"CANCELLING", SoftwareStatus::Cancelling},      {"CANCELLED", SoftwareStatus::Cancelled},
        {"PAUSING", SoftwareStatus::Pausing},            {"PAUSED", SoftwareStatus::Paused},
    };
    // The row name is the status name, and the expected text is the enum's number as plain JSON.
    for (const auto &row : rows)
        QTest::newRow(row.name) << QStringLiteral("SwcLogic.STATUS.%1").arg(QLatin1String(row.name))
                                << QString::number(int(row.code));
    // The key count must equal the number of rows, 12, so STATUS cannot carry names that have no
    // counterpart here.
    QTest::newRow("no other names") << QStringLiteral("Object.keys(SwcLogic.STATUS).length")
                                    << QString::number(int(sizeof(rows) / sizeof(rows[0])));
}

void PageLogicTest::buttonStates_data()
{
    columns();
    // %1 is the status code and %2 whether the software has a command to run, both as JavaScript
    // source; '7' with quotes therefore tests a code given as text.
    const QString button = QStringLiteral("pick(SwcLogic.buttonState(%1, %2), ['label', 'action', 'busy'])");
    // runnable only changes the outcome for an installed package (3): with a command the button
    // opens it, without one it shows a label and has no action. The code '7' as text acts like 7,
    // and an unknown code falls back to install.
    const struct {
        const char *name;
        const char *code;
        const char *runnable;
        const char *expected;
    } rows[] = {
        {"1 not installed", "1", "false", "{\"label\":\"安装\",\"action\":\"install\",\"busy\":false}"},
        {"2 installing", "2", "false", "{\"label\":\"安装中\",\"action\":\"none\",\"busy\":true}"},
        {"3 installed with a command", "3", "true", "{\"label\":\"打开\",\"action\":\"open\",\"busy\":false}"},
        {"3 installed without command", "3", "false", "{\"label\":\"已安装\",\"action\":\"none\",\"busy\":false}"},
        {"5 removing", "5", "true", "{\"label\":\"卸载中\",\"action\":\"none\",\"busy\":true}"},
        {"6 removed", "6", "false", "{\"label\":\"安装\",\"action\":\"install\",\"busy\":false}"},
        {"7 upgradable", "7", "true", "{\"label\":\"升级\",\"action\":\"upgrade\",\"busy\":false}"},
        {"8 upgrading", "8", "true", "{\"label\":\"升级中\",\"action\":\"none\",\"busy\":true}"},
        {"9 upgraded", "9", "true", "{\"label\":\"打开\",\"action\":\"open\",\"busy\":false}"},
        {"11 cancelling", "11", "false", "{\"label\":\"取消中\",\"action\":\"none\",\"busy\":true}"},
        {"12 cancelled", "12", "false", "{\"label\":\"安装\",\"action\":\"install\",\"busy\":false}"},
        {"14 pausing", "14", "false", "{\"label\":\"暂停中\",\"action\":\"none\",\"busy\":true}"},
        {"15 paused", "15", "false", "{\"label\":\"继续\",\"action\":\"resume\",\"busy\":false}"},
        {"code as text", "'7'", "false", "{\"label\":\"升级\",\"action\":\"upgrade\",\"busy\":false}"},
        {"unknown code", "'x'", "false", "{\"label\":\"安装\",\"action\":\"install\",\"busy\":false}"},
    };
    // A single arg call fills %1 and %2 together; the expected labels are Chinese UTF-8 in the
    // source, hence fromUtf8.
    for (const auto &row : rows)
        QTest::newRow(row.name) << button.arg(QLatin1String(row.code), QLatin1String(row.runnable))
                                << QString::fromUtf8(row.expected);
    // Of the codes listed, only installed, upgradable and upgraded (3, 7, 9) count as removable.
    QTest::newRow("removable codes") << "[1, 2, 3, 5, 7, 8, 9, 15].filter(SwcLogic.isRemovable)" << "[3,7,9]";
}

void PageLogicTest::taskRows_data()
{
    columns();
    // rec starts from an install of gimp that is in progress with status 2 and no bytes, then
    // overwrites the given fields; task keeps the TASK fields of taskView's result. With bytes,
    // speed and both flags set to 'yes', the row is a running download that can be paused and
    // cancelled.
    QTest::newRow("install downloading")
        << "task(rec({ BYTES_DONE: '1048576', BYTES_TOTAL: '5242880', SPEED: '512.0KB/s', PROGRESS: 20,"
           " APT_PAUSE_STATUS: 'yes', APT_CANCEL_STATUS: 'yes' }))"
        << "{\"phase\":\"running\",\"stateText\":\"正在下载\",\"command\":\"install\",\"progress\":20,"
           "\"transferText\":\"1 MB / 5 MB\",\"speedText\":\"512 KB/s\",\"canPause\":true,\"canCancel\":true,"
           "\"canResume\":false,\"reason\":\"\"}";
    // With no bytes the same install shows its installing text, and the default 'no' flags disable
    // both pause and cancel.
    QTest::newRow("install unpacking: neither pausable nor cancellable")
        << "task(rec({ PROGRESS: 60 }))"
        << "{\"phase\":\"running\",\"stateText\":\"正在安装\",\"command\":\"install\",\"progress\":60,"
           "\"transferText\":\"\",\"speedText\":\"\",\"canPause\":false,\"canCancel\":false,\"canResume\":false,"
           "\"reason\":\"\"}";
    // With an empty command word the upgrade is taken from status 8, and a progress of -1 is shown
    // as 0 while the task runs.
    QTest::newRow("started task without command word: upgrade from its status")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: '', softwareStatus: 8, PROGRESS: -1 })), ['stateText', 'progress'])"
        << "{\"stateText\":\"正在升级\",\"progress\":0}";
    // Once done equals total the row no longer counts as a download: the speed is dropped but the
    // transfer text stays.
    QTest::newRow("download complete is no longer a download")
        << "pick(SwcLogic.taskView(rec({ BYTES_DONE: '5', BYTES_TOTAL: '5', SPEED: '1KB/s', PROGRESS: 100 })),"
           " ['stateText', 'speedText', 'transferText'])"
        << "{\"stateText\":\"正在安装\",\"speedText\":\"\",\"transferText\":\"5 B / 5 B\"}";
    // The package system's own tasks say what they do, not the worker's
    // byte counts.
    QTest::newRow("update running: words, no bytes")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'update', BYTES_DONE: '50', BYTES_TOTAL: '100', SPEED: '1KB/s',"
           " PROGRESS: 50 })), ['stateText', 'transferText', 'speedText'])"
        << "{\"stateText\":\"正在更新软件源\",\"transferText\":\"\",\"speedText\":\"\"}";
    // For update and repair, byte fields are ignored whether the task is running or finished.
    QTest::newRow("update done: words, no bytes")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'update', APT_EXEC_STATUS: 'success', BYTES_DONE: '100',"
           " BYTES_TOTAL: '100' })), ['stateText', 'transferText'])"
        << "{\"stateText\":\"软件源已更新\",\"transferText\":\"\"}";
    QTest::newRow("repair done: words, no bytes")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'repair', APT_EXEC_STATUS: 'success', BYTES_DONE: '100',"
           " BYTES_TOTAL: '100' })), ['stateText', 'transferText'])"
        << "{\"stateText\":\"修复完成\",\"transferText\":\"\"}";
    QTest::newRow("repair running: words, no bytes")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'repair', BYTES_DONE: '100', BYTES_TOTAL: '100', PROGRESS: 30 })),"
           " ['stateText', 'transferText'])"
        << "{\"stateText\":\"正在修复软件包系统\",\"transferText\":\"\"}";
    // A pending task is waiting and cancellable even though rec's cancel flag is 'no'; here the
    // progress of -1 is kept.
    QTest::newRow("waiting")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: 'pending', PROGRESS: -1 })),"
           " ['phase', 'stateText', 'canCancel', 'progress', 'progressText'])"
        << "{\"phase\":\"waiting\",\"stateText\":\"等待中\",\"canCancel\":true,\"progress\":-1,\"progressText\":\"\"}";
    // The second argument, the row shown before, supplies the command, progress and transfer text
    // while a pause request is pending; it cannot be cancelled then.
    QTest::newRow("pause request keeps the command and progress shown")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'pause', APT_EXEC_STATUS: 'pending', softwareStatus: 14 }),"
           " { command: 'upgrade', progress: 42, transferText: '1 KB / 2 KB' }),"
           " ['stateText', 'command', 'progress', 'transferText', 'canCancel'])"
        << "{\"stateText\":\"正在暂停\",\"command\":\"upgrade\",\"progress\":42,\"transferText\":\"1 KB / 2 KB\","
           "\"canCancel\":false}";
    QTest::newRow("paused: resume and cancel")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: 'paused', softwareStatus: 15 })),"
           " ['phase', 'stateText', 'canPause', 'canResume', 'canCancel'])"
        << "{\"phase\":\"paused\",\"stateText\":\"已暂停\",\"canPause\":false,\"canResume\":true,\"canCancel\":true}";
    // Success forces the progress to 100.
    QTest::newRow("install success")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: 'success', softwareStatus: 3 })), ['phase', 'stateText', 'progress'])"
        << "{\"phase\":\"done\",\"stateText\":\"安装完成\",\"progress\":100}";
    QTest::newRow("remove success")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'remove', APT_EXEC_STATUS: 'success' })), ['phase', 'stateText'])"
        << "{\"phase\":\"done\",\"stateText\":\"卸载完成\"}";
    // A cancel record carries no command of its own, so the command and progress come from the
    // previous row.
    QTest::newRow("cancelled, command from the previous row")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'cancel', APT_EXEC_STATUS: 'cancel', softwareStatus: 12 }),"
           " { command: 'install', progress: 35 }), ['phase', 'stateText', 'command', 'progress', 'canCancel'])"
        << "{\"phase\":\"cancelled\",\"stateText\":\"已取消\",\"command\":\"install\",\"progress\":35,\"canCancel\":false}";
    // The worker's progressText becomes the reason, and a plain failure cannot be resumed.
    QTest::newRow("failed with the worker's message")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: 'failed', progressText: 'apt is locked by another process' })),"
           " ['phase', 'stateText', 'reason', 'canResume'])"
        << "{\"phase\":\"failed\",\"stateText\":\"安装失败\",\"reason\":\"apt is locked by another process\","
           "\"canResume\":false}";
    // Without a message a fixed reason is used.
    QTest::newRow("failed without message")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: 'failed' })), ['reason', 'canCancel'])"
        << "{\"reason\":\"操作失败\",\"canCancel\":false}";
    // A failed download, unlike other failures, can be resumed or cancelled.
    QTest::newRow("download failed: retry or drop")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: 'downloadFailed' })), ['phase', 'reason', 'canResume', 'canCancel'])"
        << "{\"phase\":\"failed\",\"reason\":\"下载失败，请检查网络或软件源\",\"canResume\":true,\"canCancel\":true}";
    // The command picks the failure title, so a refused removal is titled as a removal failure.
    QTest::newRow("removal refused")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'remove', APT_EXEC_STATUS: 'notAuthorized' })), ['stateText', 'reason'])"
        << "{\"stateText\":\"卸载失败\",\"reason\":\"没有获得管理员授权\"}";
    QTest::newRow("up to date")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'upgrade', APT_EXEC_STATUS: 'uptodate' })), ['phase', 'stateText'])"
        << "{\"phase\":\"done\",\"stateText\":\"已是最新版本\"}";
    // An empty status word counts as a failure with a not-started reason.
    QTest::newRow("line never written")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: '' })), ['phase', 'reason'])"
        << "{\"phase\":\"failed\",\"reason\":\"任务未能启动\"}";
    // An unknown word is still a failure, and the word itself is quoted in the reason.
    QTest::newRow("unknown status word")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: 'odd' })), ['phase', 'reason'])"
        << "{\"phase\":\"failed\",\"reason\":\"未知状态：odd\"}";
    // readableReason parses the worker's English refusal and rewrites each package marker,
    // protected, needed by the software center or essential, in the page's own words, keeping
    // names such as b:i386 intact.
    QTest::newRow("removal refused by the worker: told in the page's words")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'remove', APT_EXEC_STATUS: 'failed', progressText:"
           " 'removal refused: it would remove a (protected), b:i386 (needed by the software center), c (essential)' })),"
           " ['stateText', 'reason'])"
        << "{\"stateText\":\"卸载失败\",\"reason\":\"已拒绝卸载：这会同时卸载必须保留的软件包 a（受保护）、"
           "b:i386（软件中心需要）、c（系统必需）\"}";
    // The names after the colon are counted: the two packages here give "2" in the text.
    QTest::newRow("an install that would remove others: named, not done")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'install', APT_EXEC_STATUS: 'failed', progressText:"
           " 'removal not confirmed: it would remove mail-old, libx:i386' })), ['stateText', 'reason'])"
        << "{\"stateText\":\"安装失败\",\"reason\":\"这个操作还会卸载另外 2 个软件包：mail-old、libx:i386。"
           "为避免意外卸载，没有执行；如确需继续，请重新操作，确认后再卸载这些软件包\"}";
    // The 'the run would also remove' wording gets its own text, again with a count of 2.
    QTest::newRow("a run stopped before removing more than was confirmed")
        << "SwcLogic.readableReason('removal not confirmed: the run would also remove swctest-b, libx:i386')"
        << "\"这次运行还会卸载没有确认过的 2 个软件包：swctest-b、libx:i386。为避免意外卸载，没有执行\"";
    QTest::newRow("an install that would remove a kept package")
        << "SwcLogic.readableReason('removal refused: it would remove python3 (needed by the software center)')"
        << "\"已拒绝卸载：这会同时卸载必须保留的软件包 python3（软件中心需要）\"";
    // A fixed worker phrase is mapped to a fixed page text.
    QTest::newRow("a name the worker refused")
        << "SwcLogic.readableReason('invalid package name')" << "\"软件包名称无效\"";
    // A lock-wait message in progressText keeps the task running: it becomes the state text, sets
    // waitingForLock and allows cancel but not pause.
    QTest::newRow("waiting for another program's lock: said, cancellable, not a failure")
        << "pick(SwcLogic.taskView(rec({ APT_CANCEL_STATUS: 'yes', progressText:"
           " '正在等待其他软件管理程序（unattended-upgr）结束…' })),"
           " ['phase', 'stateText', 'waitingForLock', 'canCancel', 'canPause'])"
        << "{\"phase\":\"running\",\"stateText\":\"正在等待其他软件管理程序（unattended-upgr）结束…\","
           "\"waitingForLock\":true,\"canCancel\":true,\"canPause\":false}";
    // The text before the first colon becomes the state and the rest becomes the reason; for an
    // install the row can be retried after repair.
    QTest::newRow("needs repair: said so, retried after the repair")
        << "pick(SwcLogic.taskView(rec({ APT_EXEC_STATUS: 'failed', progressText:"
           " '需要先修复软件包系统：E: dpkg was interrupted' })), ['phase', 'stateText', 'reason', 'needsRepair',"
           " 'canResume'])"
        << "{\"phase\":\"failed\",\"stateText\":\"需要先修复软件包系统\",\"reason\":\"E: dpkg was interrupted\","
           "\"needsRepair\":true,\"canResume\":true}";
    // A removal needing repair cannot be resumed, and with nothing after the prefix the reason is
    // empty.
    QTest::newRow("needs repair on a removal: nothing to retry from the row")
        << "pick(SwcLogic.taskView(rec({ APT_CMD: 'remove', APT_EXEC_STATUS: 'cacheBroken', progressText:"
           " '需要先修复软件包系统' })), ['stateText', 'reason', 'canResume'])"
        << "{\"stateText\":\"需要先修复软件包系统\",\"reason\":\"\",\"canResume\":false}";
    // For the repair task the record's title becomes commandText.
    QTest::newRow("repair running")
        << "pick(SwcLogic.taskView(rec({ software: 'repair', APT_CMD: 'repair', title: '修复软件包系统',"
           " PROGRESS: 40 })), ['stateText', 'commandText', 'progress'])"
        << "{\"stateText\":\"正在修复软件包系统\",\"commandText\":\"修复软件包系统\",\"progress\":40}";
    QTest::newRow("repair done")
        << "pick(SwcLogic.taskView(rec({ software: 'repair', APT_CMD: 'repair', APT_EXEC_STATUS: 'success' })),"
           " ['phase', 'stateText'])"
        << "{\"phase\":\"done\",\"stateText\":\"修复完成\"}";
    // repairBanner shows nothing for a clean state, and null is treated as clean.
    QTest::newRow("banner: sound package system shows none")
        << "pick(SwcLogic.repairBanner({ state: 'clean' }), ['shown'])" << "{\"shown\":false}";
    QTest::newRow("banner: no answer shows none")
        << "pick(SwcLogic.repairBanner(null), ['shown', 'state'])" << "{\"shown\":false,\"state\":\"clean\"}";
    QTest::newRow("banner: needed")
        << "pick(SwcLogic.repairBanner({ state: 'needed', reason: 'x half configured', message: '', progress: -1 }),"
           " ['shown', 'title', 'detail', 'buttonText', 'canRepair'])"
        << "{\"shown\":true,\"title\":\"软件包系统需要修复\",\"detail\":\"x half configured\","
           "\"buttonText\":\"修复\",\"canRepair\":true}";
    // A message left by a failed repair goes into the detail with a prefix, and repair stays
    // possible.
    QTest::newRow("banner: a failed repair says why and offers it again")
        << "pick(SwcLogic.repairBanner({ state: 'needed', reason: 'r', message: 'no root rights', progress: -1 }),"
           " ['detail', 'canRepair'])"
        << "{\"detail\":\"上次修复没有完成：no root rights\",\"canRepair\":true}";
    // While repairing, the progress is shown in the title (40%) and the button is disabled.
    QTest::newRow("banner: repairing")
        << "pick(SwcLogic.repairBanner({ state: 'repairing', reason: 'r', message: 'Setting up x', progress: 40 }),"
           " ['shown', 'title', 'detail', 'buttonText', 'canRepair'])"
        << "{\"shown\":true,\"title\":\"正在修复软件包系统（40%）\",\"detail\":\"Setting up x\","
           "\"buttonText\":\"修复中\",\"canRepair\":false}";
    // \\' in the C++ text becomes \' in the script; reasons that match no known form come back
    // unchanged.
    QTest::newRow("other reasons are kept as they are")
        << "SwcLogic.readableReason('removal refused: cannot read the list of the program\\'s own packages (x)')"
        << "\"removal refused: cannot read the list of the program's own packages (x)\"";
    // Only done, cancelled and failed count as finished.
    QTest::newRow("finished phases")
        << "['waiting', 'running', 'paused', 'done', 'cancelled', 'failed'].filter(function (p) {"
           " return SwcLogic.isFinished({ phase: p }); })"
        << "[\"done\",\"cancelled\",\"failed\"]";
}

void PageLogicTest::scoresAndAddresses_data()
{
    columns();
    // 9/2 = 4.5.
    QTest::newRow("average") << "SwcLogic.averageScore(9, 2)" << "4.5";
    QTest::newRow("no raters") << "SwcLogic.averageScore(10, 0)" << "0";
    // Zero or negative rater counts give 0 instead of dividing.
    QTest::newRow("nothing") << "SwcLogic.averageScore(-1, -1)" << "0";
    // 100/2 = 50 is capped at 5.
    QTest::newRow("clamped to five") << "SwcLogic.averageScore(100, 2)" << "5";
    // Numeric text is parsed: 7/2 = 3.5.
    QTest::newRow("text numbers") << "SwcLogic.averageScore('7', '2')" << "3.5";
    // True as soon as one entry has raters; an entry missing ratercount counts as unrated.
    QTest::newRow("ratings in a list") << "SwcLogic.hasRatings([{score: 0, ratercount: 0}, {score: 8, ratercount: 2}])"
                                       << "true";
    QTest::newRow("no ratings in a list") << "SwcLogic.hasRatings([{score: 0, ratercount: 0}, {score: 3}])" << "false";
    QTest::newRow("empty list has no ratings") << "SwcLogic.hasRatings([])" << "false";
    // Entries are matched by their software field: 'b' is dropped from the first list.
    QTest::newRow("list without the other's entries")
        << "SwcLogic.withoutSoftware([{software: 'a'}, {software: 'b'}, {software: 'c'}], [{software: 'b'}])"
           ".map(function (e) { return e.software; })"
        << "[\"a\",\"c\"]";
    // A null second list leaves the first unchanged.
    QTest::newRow("nothing to leave out") << "SwcLogic.withoutSoftware([{software: 'a'}], null).length" << "1";
    // Always five entries: 3.5 gives three full stars, one half star and one empty one.
    QTest::newRow("stars of 3.5") << "SwcLogic.stars(3.5)" << "[\"full\",\"full\",\"full\",\"half\",\"empty\"]";
    QTest::newRow("stars of 0") << "SwcLogic.stars(0)" << "[\"empty\",\"empty\",\"empty\",\"empty\",\"empty\"]";
    QTest::newRow("query parameter") << "SwcLogic.queryParam('?software=gimp', 'software')" << "\"gimp\"";
    // Values are percent-decoded as UTF-8 and '+' becomes a space; %E6%96%87 is the same 文 as in
    // the page-text row.
    QTest::newRow("encoded parameter among others")
        << "SwcLogic.queryParam('?a=1&software=%E6%96%87+x', 'software')" << "\"文 x\"";
    // A broken escape yields empty text rather than an error.
    QTest::newRow("broken encoding") << "SwcLogic.queryParam('?software=%E0%A4%A', 'software')" << "\"\"";
    QTest::newRow("missing") << "SwcLogic.queryParam('', 'software')" << "\"\"";
    QTest::newRow("icon path of a plain name") << "SwcLogic.iconPath('libc6')" << "\"../data/images/libc6/icon\"";
    // The slashes are percent-encoded, so the name stays a single folder name under
    // ../data/images.
    QTest::newRow("icon path cannot leave its folder")
        << "SwcLogic.iconPath('../../etc/x')" << "\"../data/images/..%2F..%2Fetc%2Fx/icon\"";
}

// QWebView is a widget and needs a QApplication, which QTEST_MAIN creates when the widgets module
// is linked. The moc include follows because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(PageLogicTest)
#include "tst_page_logic.moc"
