/*
 * Loads a generated HTML page into two web views; the page records every call to a fixed set of
 * page functions, so tests can see what the program sends to its pages. If the program folder is
 * still the application's own, it is pointed at a temporary folder for the object's lifetime. The
 * page keeps each call's arguments as a JSON string. calls() reads them back, and messages() and
 * records() unpack the main view's receiveAllMSGsFromQT calls into objects.
 */
#include "RecordingPages.h"

#include "base/Globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebFrame>

RecordingPages::RecordingPages()
    : m_qtCallJS(&m_mainView, &m_taskView)
{
    if (programDir() == QCoreApplication::applicationDirPath()) {
        setProgramDir(m_programDir.path());
        m_ownProgramDir = true;
    }
    m_pagePath = programDir() + QStringLiteral("/html/recording-pages.html");
    // Short-circuits: when writing the page fails, neither view is loaded.
    m_loaded = writePage() && load(&m_mainView) && load(&m_taskView);
}

RecordingPages::~RecordingPages()
{
    if (m_ownProgramDir)
        setProgramDir(QString());
}

bool RecordingPages::writePage()
{
    QDir().mkpath(QFileInfo(m_pagePath).absolutePath());
    QFile file(m_pagePath);
    return file.open(QIODevice::WriteOnly) && file.write(pageHtml().toUtf8()) > 0;
}

bool RecordingPages::isLoaded() const
{
    return m_loaded;
}

QTCallJS *RecordingPages::qtCallJS()
{
    return &m_qtCallJS;
}

QWebView *RecordingPages::mainView()
{
    return &m_mainView;
}

QWebView *RecordingPages::taskView()
{
    return &m_taskView;
}

QString RecordingPages::pageHtml()
{
    // Every recorded argument is kept as JSON text, exactly as received.
    return QStringLiteral(
        "<html><body><script>\n"
        "var calls = {};\n"
        "function record(name, args) {\n"
        "  (calls[name] = calls[name] || []).push(JSON.stringify(Array.prototype.slice.call(args)));\n"
        "}\n"
        "function receiveAllMSGsFromQT() { record('receiveAllMSGsFromQT', arguments); }\n"
        "function listUpgradeSoftwares() { record('listUpgradeSoftwares', arguments); }\n"
        "function _checkSoftwareStatus() { record('_checkSoftwareStatus', arguments); }\n"
        "function clipboardPaste() { record('clipboardPaste', arguments); }\n"
        "function clipboardCut() { record('clipboardCut', arguments); }\n"
        "function repairStateChanged() { record('repairStateChanged', arguments); }\n"
        "function recorded(name) { return JSON.stringify(calls[name] || []); }\n"
        "</script></body></html>");
}

bool RecordingPages::load(QWebView *view) const
{
    QSignalSpy loaded(view, &QWebView::loadFinished);
    view->load(QUrl::fromLocalFile(m_pagePath));
    // The signal may already have arrived during load(), so it waits only when none was caught
    // yet; the result is the loadFinished success flag.
    if (loaded.isEmpty() && !loaded.wait(10000))
        return false;
    return loaded.first().first().toBool();
}

QStringList RecordingPages::calls(QWebView *view, const QString &function) const
{
    // recorded() returns a JSON array of strings, one per call, each string itself the JSON array
    // of that call's arguments.
    const QString text = view->page()->mainFrame()
                             ->evaluateJavaScript(QStringLiteral("recorded('%1')").arg(function))
                             .toString();
    QStringList result;
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
        result << value.toString();
    return result;
}

QStringList RecordingPages::messages(QWebView *view) const
{
    // Each call's argument list holds the one array the program sent.
    QStringList result;
    for (const QString &call : calls(view, QStringLiteral("receiveAllMSGsFromQT"))) {
        const QJsonArray arguments = QJsonDocument::fromJson(call.toUtf8()).array();
        // Example: a call with [{"a":1}] is stored as [[{"a":1}]]; the first argument is taken and
        // written back compactly as [{"a":1}].
        result << QString::fromUtf8(QJsonDocument(arguments.at(0).toArray()).toJson(QJsonDocument::Compact));
    }
    return result;
}

QList<QJsonObject> RecordingPages::records() const
{
    QList<QJsonObject> result;
    // Only the main view is read; each element of a message's array becomes one record.
    for (const QString &message : messages(const_cast<QWebView *>(&m_mainView))) {
        for (const QJsonValue &value : QJsonDocument::fromJson(message.toUtf8()).array())
            result << value.toObject();
    }
    return result;
}

QList<QJsonObject> RecordingPages::recordsOf(const QString &software) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &record : records()) {
        if (record.value(QStringLiteral("software")).toString() == software)
            result << record;
    }
    return result;
}

void RecordingPages::clear()
{
    // Resets the recording in both pages without reloading them.
    for (QWebView *view : {&m_mainView, &m_taskView})
        view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("calls = {};"));
}
