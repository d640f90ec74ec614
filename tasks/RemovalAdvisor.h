#pragma once

#include "tasks/DpkgStatusStamp.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class RemovalAdvisorWork;

// Tells the pages, before they queue a removal, what it would take, and
// which installed packages are never offered for removal at all. The work
// (libapt-pkg over dpkg's status, dpkg's file lists) runs on a thread of
// its own; the GUI thread only asks and reads finished answers:
//
//   preview(name)  {"state": "working"} until the plan is ready, then
//                  {"state": "ready", "package", "installed", "resolved",
//                   "alsoRemoved": [...], "alsoInstalled": [...],
//                   "kept": [{"name", "kind", "by"}], "ms"}
//   overview()     {"state": "working"} until ready, then
//                  {"state": "ready", "installed": n,
//                   "kept": {name: {"kind", "by"}}, "apps": {name: title}}
//   Either may be {"state": "failed", "error": text}.
//
// Answers hold until dpkg's status changes (any install or removal), then
// they are worked out again. Pages ask again (poll) until the state is no
// longer "working".
class RemovalAdvisor : public QObject
{
    Q_OBJECT

public:
    explicit RemovalAdvisor(QObject *parent = nullptr);
    ~RemovalAdvisor() override;

    QJsonObject preview(const QString &packageName);
    QJsonObject overview();

    // The other packages that the last plan for the package said its
    // removal takes (empty when none was made).
    QStringList plannedAlsoRemoved(const QString &packageName) const;

    // Blocks until the background work asked for so far is done and its
    // answers are in (tests and benchmarks; processes events).
    void waitUntilIdle();

private:
    void dropAnswersIfStale();
    QJsonObject takeAnswer(QHash<QString, QJsonObject>::iterator answer);
    void previewReady(const DpkgStatusStamp &stamp, const QString &packageName, const QJsonObject &answer);
    void overviewReady(const DpkgStatusStamp &stamp, const QJsonObject &answer);

    QThreadPool m_thread;
    std::shared_ptr<RemovalAdvisorWork> m_work;
    DpkgStatusStamp m_stamp;
    QHash<QString, QJsonObject> m_previews;
    QSet<QString> m_previewsAsked;
    QJsonObject m_overview;
    bool m_overviewAsked = false;
    int m_jobs = 0;
};
