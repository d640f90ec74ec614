#pragma once

#include "tasks/DpkgStatusStamp.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class InstallAdvisorWork;

// Tells the pages what an install or upgrade would do before they queue it:
// what it downloads (with the dependencies not yet installed), what it
// takes on disk, which installed packages it would remove and which of the
// packages come from the security archive. libapt-pkg works it out on a
// thread of its own (store/InstallPreview); the GUI thread only asks and
// reads finished answers:
//
//   preview(names)  {"state": "working"} until ready, then
//                   {"state": "ready", "packages": [...], "installed",
//                    "installedSize", "download", "diskUse", "newPackages",
//                    "removals": [...], "security": [...], "resolved", "ms"}
//                   or {"state": "failed", "error": text}.
//
// Sizes are bytes. Answers hold until dpkg's status or APT's lists change,
// then they are worked out again. Pages ask again (poll) until the state is
// no longer "working". APT's cache stays open on the advisor's thread
// between questions (store/KeptPackageCache: a question then costs its own
// marks, not a cache build) and is let go two minutes after the last one.
class InstallAdvisor : public QObject
{
    Q_OBJECT

public:
    explicit InstallAdvisor(QObject *parent = nullptr);
    ~InstallAdvisor() override;

    QJsonObject preview(const QStringList &packageNames);

    // Blocks until the background work asked for so far is done and its
    // answers are in (tests and benchmarks; processes events).
    void waitUntilIdle();
    // Forgets every answer; APT's cache stays open (benchmarks: the next
    // question is worked out again on the open cache).
    void forget();

private:
    struct Stamp
    {
        DpkgStatusStamp dpkg;
        QDateTime lists;
        bool operator==(const Stamp &other) const { return dpkg == other.dpkg && lists == other.lists; }
        bool operator!=(const Stamp &other) const { return !(*this == other); }
    };
    static Stamp readStamp();
    void dropAnswersIfStale();
    void answerReady(const Stamp &stamp, const QString &key, const QJsonObject &answer);
    void releaseCache();

    QThreadPool m_thread;
    std::shared_ptr<InstallAdvisorWork> m_work;
    QTimer m_release;
    Stamp m_stamp;
    quint64 m_generation = 0;
    QHash<QString, QJsonObject> m_answers;
    QSet<QString> m_asked;
    int m_jobs = 0;
};
