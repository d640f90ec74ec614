#pragma once

#include "PrivateSystemBus.h"
#include "TempProgramDir.h"
#include "WindowWorld.h"
#include "store/SoftwareModel.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class MainWindow;
class QWebView;

// A copy of the program directory with a catalogue that the real catalogue
// tool made from a local repository index, every named connection and
// table in place, and the main window built on it (so `QT` and `Orb` are
// the program's own). Pages are small probe pages that record the calls the
// program makes in them.
class BridgeFixture final
{
public:
    struct Entry
    {
        QString name;
        QString section = QStringLiteral("utils");
        QString description;
        QString version = QStringLiteral("1.0");
    };

    // The catalogue's entries show while offlineState is 1 (local source),
    // which the fixture sets.
    explicit BridgeFixture(const QList<Entry> &entries);

    // An installed-software row of a recorded package, version 1.0; the
    // title is the name unless one is given.
    static SoftwareModel installedRow(const QString &name, qint64 softwareId, qint16 status,
                                      const QString &title = QString());
    ~BridgeFixture();

    bool isValid() const;
    QString errorString() const;
    QString programPath() const;

    // Replaces the worker with a stand-in that records every task line.
    bool useRecordingWorker();
    QStringList workerLines() const;
    // For each exact task line, the datagrams the stand-in answers with.
    bool setWorkerResponses(const QMap<QString, QStringList> &responses) const;
    bool waitForWorkerLines(int count, int timeoutMs = 10000) const;

    // Builds the main window (the page object, the engine and its worker
    // start here) and loads the probe page.
    bool createWindow();
    MainWindow *window() const;
    // The window's duties and the sources; after createWindow().
    const ProgramServices::Duties &duties() const;
    QWebView *view() const;
    bool loadPage(const QUrl &url);
    bool loadProbePage();

    QVariant js(const QString &script) const;
    // The calls recorded by the probe page since the last clearCalls():
    // each a list of the function name and its arguments.
    QVariantList calls() const;
    void clearCalls() const;

    // One value from a program database file.
    QVariant scalar(const QString &relativeDb, const QString &sql, const QVariantList &values = {}) const;
    bool exec(const QString &relativeDb, const QString &sql, const QVariantList &values = {}) const;

    static QString probePageHtml();

private:
    bool fail(const QString &message);
    bool makeCatalogue(const QList<Entry> &entries);

    TempProgramDir m_program;
    QTemporaryDir m_repo;
    std::unique_ptr<WindowWorld> m_world;
    QString m_error;
    bool m_valid = false;
};
