#include "bridge/PageScriptCaller.h"

#include "bridge/PageTrust.h"
#include "bridge/QTCallJS.h"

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
    bool number = false;
    count.toLongLong(&number);
    call(QStringLiteral("updateIgnoreNum"), number ? count : scriptString(count));
}

void PageScriptCaller::canBeUpdatedNum(const QString &json) const
{
    call(QStringLiteral("canBeUpdatedNum"), jsonArgument(json));
}

void PageScriptCaller::initUninstallSoftwares(const QString &json) const
{
    call(QStringLiteral("initUninstallSoftwares"), jsonArgument(json));
}

void PageScriptCaller::searchSoftwares(const QString &keyword) const
{
    call(QStringLiteral("searchSoftwares"), scriptString(keyword));
}

void PageScriptCaller::initUpdateSoftwares(const QString &json) const
{
    call(QStringLiteral("initUpdateSoftwares"), jsonArgument(json));
}

void PageScriptCaller::initIgnoreSoftwares(const QString &json) const
{
    call(QStringLiteral("initIgnoreSoftwares"), jsonArgument(json));
}

void PageScriptCaller::updateButtunStatus(const QString &name, int code) const
{
    call(QStringLiteral("updateButtunStatus"), scriptString(name) + QStringLiteral(", ") + QString::number(code));
}

void PageScriptCaller::updateButtonStatuses(const QList<SoftwareModel> &installed,
                                            const QList<SoftwareModel> &installing,
                                            const QList<SoftwareModel> &uninstalling,
                                            const QList<SoftwareModel> &updated,
                                            const QList<SoftwareModel> &notRecorded) const
{
    const QList<QPair<const QList<SoftwareModel> *, int>> lists{
        {&installed, 3}, {&installing, 2}, {&notRecorded, 1}, {&uninstalling, 5}, {&updated, 7}};
    for (const auto &list : lists) {
        for (const SoftwareModel &record : *list.first)
            call(QStringLiteral("updateButtunStatus"), QStringLiteral("%1, %2, %3")
                                                           .arg(scriptString(record.packageName))
                                                           .arg(list.second)
                                                           .arg(record.method));
    }
}

QString PageScriptCaller::scriptString(const QString &text)
{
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
    QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return scriptString(json);
    return QTCallJS::scriptExpression(json);
}

void PageScriptCaller::call(const QString &function, const QString &arguments) const
{
    evaluate(function + QLatin1Char('(') + arguments + QLatin1Char(')'));
}

void PageScriptCaller::evaluate(const QString &script) const
{
    // Only the program's own pages take the program's calls: lists and
    // states are not for a page from elsewhere.
    if (m_webView && PageTrust::isProgramFrame(m_webView->page()->mainFrame()))
        m_webView->page()->mainFrame()->evaluateJavaScript(script);
}
