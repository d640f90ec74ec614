#include "bridge/PageScriptCaller.h"

#include <QJsonArray>
#include <QJsonDocument>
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

void PageScriptCaller::searchSoftwares(const QString &keyword) const
{
    evaluate(QStringLiteral("searchSoftwares(%1)").arg(scriptString(keyword)));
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

void PageScriptCaller::evaluate(const QString &script) const
{
    if (m_webView)
        m_webView->page()->mainFrame()->evaluateJavaScript(script);
}
