#pragma once

#include "bridge/QTCallJS.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebView>

// The two web views the program calls into (main window and small task
// window), each showing a page that records what its functions receive,
// and the QTCallJS that holds them. The program calls only into its own
// pages, so the recording page is a file in the program directory's html/
// folder: the one the test set, or a temporary one set here for the
// fixture's lifetime when the test set none.
class RecordingPages final
{
public:
    RecordingPages();
    ~RecordingPages();

    bool isLoaded() const;
    QTCallJS *qtCallJS();
    QWebView *mainView();
    QWebView *taskView();

    // The JSON texts receiveAllMSGsFromQT received in a view, in order.
    QStringList messages(QWebView *view) const;
    // The task records of the main view's messages (each message holds one).
    QList<QJsonObject> records() const;
    QList<QJsonObject> recordsOf(const QString &software) const;
    // What another page function received, as JSON texts.
    QStringList calls(QWebView *view, const QString &function) const;
    void clear();

    static QString pageHtml();

private:
    bool writePage();
    bool load(QWebView *view) const;

    QTemporaryDir m_programDir;
    bool m_ownProgramDir = false;
    QString m_pagePath;
    QWebView m_mainView;
    QWebView m_taskView;
    QTCallJS m_qtCallJS;
    bool m_loaded = false;
};
