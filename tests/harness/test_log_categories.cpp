// Every folder logs under a category of its own ("swc.<folder>"), so a
// user can silence one part with QT_LOGGING_RULES, and the fixed texts of
// the log lines stay as they are.
#include "StoreFixture.h"
#include "base/HelperClient.h"
#include "store/CommentStatusDao.h"
#include "tasks/TaskManager.h"

#include <QLoggingCategory>
#include <QtTest>

#include <functional>

namespace {

// Holds one captured message: the name of its logging category and its text.
struct LogLine
{
    QString category;
    QString text;
};

// This is filled by collect. It is global because a Qt message handler is a plain function and
// cannot capture state.
QList<LogLine> s_lines;

void collect(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    s_lines.append({QString::fromLatin1(context.category), text});
}

// Clears earlier lines, sends every message to collect while action runs, then puts back the
// previous handler. Only messages from that action are returned.
QList<LogLine> linesOf(const std::function<void()> &action)
{
    s_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    action();
    qInstallMessageHandler(previous);
    return s_lines;
}

using Action = std::function<void()>;

}

// This lets Action be used as a QTest data column.
Q_DECLARE_METATYPE(Action)

class LogCategoriesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linesCarryTheirFolderCategory_data();
    void linesCarryTheirFolderCategory();
    void aRuleSilencesOneFolder();

private:
    std::unique_ptr<StoreFixture> m_store;
};

void LogCategoriesTest::init()
{
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
}

void LogCategoriesTest::cleanup()
{
    // Resets the filter rules so that the rule set in aRuleSilencesOneFolder does not affect later
    // tests.
    QLoggingCategory::setFilterRules(QString());
    m_store.reset();
}

void LogCategoriesTest::linesCarryTheirFolderCategory_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("text");
    // The explicit length 7 keeps the zero byte: "deb a" is 5 characters, then the zero byte, then
    // "b". Without the length, the text would stop at the zero byte.
    QTest::newRow("base") << Action([] { HelperClient().repoManage(QString::fromLatin1("deb a\0b", 7)); })
                          << "swc.base" << "helper call refused: the argument holds a zero byte or is not UTF-8";
    QTest::newRow("store") << Action([] { CommentStatusDao().markToday(99, QStringLiteral("app-a")); })
                           << "swc.store" << "markToday: unknown kind 99";
    QTest::newRow("tasks") << Action([] {
        TaskManager list;
        list.installTask(QStringLiteral("1"), QStringLiteral("app-a"), QStringLiteral("1.0"));
    }) << "swc.tasks" << "task list: nowhere to ask for \"install\" \"app-a\"";
}

void LogCategoriesTest::linesCarryTheirFolderCategory()
{
    QFETCH(Action, action);
    QFETCH(QString, category);
    QFETCH(QString, text);
    const QList<LogLine> lines = linesOf(action);
    bool found = false;
    for (const LogLine &line : lines) {
        // Other lines from the same action are ignored. Every line with the expected text must
        // carry the category.
        if (line.text == text) {
            QCOMPARE(line.category, category);
            found = true;
        }
    }
    QVERIFY2(found, qPrintable(QStringLiteral("no line \"%1\"").arg(text)));
}

void LogCategoriesTest::aRuleSilencesOneFolder()
{
    // This turns off debug output for swc.store only, so the lines from tasks in the same action
    // must still arrive.
    QLoggingCategory::setFilterRules(QStringLiteral("swc.store.debug=false"));
    const QList<LogLine> lines = linesOf([] {
        CommentStatusDao().markToday(99, QStringLiteral("app-a"));
        TaskManager list;
        list.installTask(QStringLiteral("1"), QStringLiteral("app-a"), QStringLiteral("1.0"));
    });
    QStringList categories;
    for (const LogLine &line : lines)
        categories << line.category;
    QVERIFY(!categories.contains(QStringLiteral("swc.store")));
    QVERIFY(categories.contains(QStringLiteral("swc.tasks")));
}

QTEST_GUILESS_MAIN(LogCategoriesTest)
#include "test_log_categories.moc"
