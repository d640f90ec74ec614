/*
 * Builds each page call as "name(arguments)" and evaluates it in the main view's main frame,
 * dropping it unless PageTrust counts that frame as a program page. Arguments go through one of
 * two encoders: scriptString for free text, and jsonArgument for the stores' JSON, which falls
 * back to a string literal when the text does not parse. showStoredStates reads the store, sorts
 * the named packages into five status lists and hands them to updateButtonStatuses.
 */
#include "bridge/PageScriptCaller.h"

#include "store/SoftwareDao.h"

#include "bridge/PageFunctions.h"
#include "bridge/PageTrust.h"
#include "bridge/QTCallJS.h"
#include "store/SoftwareStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

void PageScriptCaller::setWebView(QWebView *view)
{
    m_webView = view;
}

QWebView *PageScriptCaller::webView() const
{
    return m_webView;
}

void PageScriptCaller::updateIgnoreNum(const QString &count) const
{
    // A count that parses as a 64-bit integer goes in bare, so "12" gives updateIgnoreNum(12);
    // anything else, such as "12a", goes in quoted and stays data.
    bool number = false;
    count.toLongLong(&number);
    call(PageFunctions::updateIgnoreNum, number ? count : scriptString(count));
}

void PageScriptCaller::canBeUpdatedNum(const QString &json) const
{
    call(PageFunctions::canBeUpdatedNum, jsonArgument(json));
}

void PageScriptCaller::initUninstallSoftwares(const QString &json) const
{
    call(PageFunctions::initUninstallSoftwares, jsonArgument(json));
}

void PageScriptCaller::searchSoftwares(const QString &keyword) const
{
    call(PageFunctions::searchSoftwares, scriptString(keyword));
}

void PageScriptCaller::initUpdateSoftwares(const QString &json) const
{
    call(PageFunctions::initUpdateSoftwares, jsonArgument(json));
}

void PageScriptCaller::initIgnoreSoftwares(const QString &json) const
{
    call(PageFunctions::initIgnoreSoftwares, jsonArgument(json));
}

void PageScriptCaller::updateButtunStatus(const QString &name, int code) const
{
    call(PageFunctions::updateButtunStatus, scriptString(name) + QStringLiteral(", ") + QString::number(code));
}

void PageScriptCaller::updateButtonStatuses(const QList<SoftwareModel> &installed,
                                            const QList<SoftwareModel> &installing,
                                            const QList<SoftwareModel> &uninstalling,
                                            const QList<SoftwareModel> &updated,
                                            const QList<SoftwareModel> &notRecorded) const
{
    // The pairs fix both the order of the calls and the SoftwareStatus code each list's records
    // carry.
    const QList<QPair<const QList<SoftwareModel> *, int>> lists{
        {&installed, SoftwareStatus::Installed},
        {&installing, SoftwareStatus::Installing},
        {&notRecorded, SoftwareStatus::NotInstalled},
        {&uninstalling, SoftwareStatus::Removing},
        {&updated, SoftwareStatus::Upgradable}};
    for (const auto &list : lists) {
        // Each record gives one call with its name quoted and its method inserted as it is, after
        // the list's status code.
        for (const SoftwareModel &record : *list.first)
            call(PageFunctions::updateButtunStatus, QStringLiteral("%1, %2, %3")
                                                        .arg(scriptString(record.packageName))
                                                        .arg(list.second)
                                                        .arg(record.method));
    }
}

QString PageScriptCaller::scriptString(const QString &text)
{
    // Wrapping the text in a one-element JSON array lets the JSON writer do the escaping, and
    // mid(1, size - 2) strips the brackets: a"b becomes ["a\"b"], then "a\"b" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    // JSON allows these two line terminators inside strings; older script
    // engines do not.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

QString PageScriptCaller::jsonArgument(const QString &json)
{
    QJsonParseError error;
    // Parsing only checks the text; the parsed document is dropped and the original text is what
    // goes in.
    QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return scriptString(json);
    // Valid JSON is inserted as an expression, with only the two line separators escaped.
    return QTCallJS::scriptExpression(json);
}

void PageScriptCaller::call(const char *function, const QString &arguments) const
{
    evaluate(PageFunctions::call(function, arguments));
}

void PageScriptCaller::evaluate(const QString &script) const
{
    // Only the program's own pages take the program's calls: lists and
    // states are not for a page from elsewhere.
    if (m_webView && PageTrust::isProgramFrame(m_webView->page()->mainFrame()))
        m_webView->page()->mainFrame()->evaluateJavaScript(script);
}

void PageScriptCaller::showStoredStates(const QStringList &names) const
{
    // The four lists are looked up by these keys; a missing key gives an empty list through
    // value().
    const QMap<QString, QList<SoftwareModel>> lists = SoftwareDao().statusMap(names);
    const QList<SoftwareModel> installing = lists.value(QStringLiteral("installingSoftwares"));
    const QList<SoftwareModel> installed = lists.value(QStringLiteral("installedSoftwares"));
    const QList<SoftwareModel> updated = lists.value(QStringLiteral("updatedSoftwares"));
    const QList<SoftwareModel> uninstalling = lists.value(QStringLiteral("uninstallingSoftwares"));

    // removeAll drops every copy of a recorded name, so such a name gets no extra record. An
    // unrecorded name given twice stays twice and gets two not-recorded calls.
    QStringList unknown = names;
    for (const QList<SoftwareModel> *list : {&installing, &installed, &updated, &uninstalling}) {
        for (const SoftwareModel &record : *list)
            unknown.removeAll(record.packageName);
    }
    QList<SoftwareModel> notRecorded;
    for (const QString &name : unknown) {
        // Only the package name is set, and the method keeps SoftwareModel's default.
        SoftwareModel record;
        record.packageName = name;
        notRecorded << record;
    }
    updateButtonStatuses(installed, installing, uninstalling, updated, notRecorded);
}
