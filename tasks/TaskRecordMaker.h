#pragma once

#include "tasks/AptTaskQueues.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The records of new tasks, made from what was asked and from the
// catalogue: a package task as it waits for the worker, the record the
// pages get for a refused request, a pause or cancel request, a repository
// task and a repair; and the rule a package request must pass to be
// queued. It reads the store (through PackageTaskLedger), never the queues:
// the engine puts the records where they belong.
class TaskRecordMaker final
{
    Q_DECLARE_TR_FUNCTIONS(TaskRecordMaker)

public:
    enum class Operation { Install, Upgrade, Remove };

    // "install", "upgrade" or "remove".
    static QString commandWord(Operation operation);
    // What the package shows while its task waits and runs: installing,
    // upgrading or removing.
    static qint16 workingStatus(Operation operation);
    // The package name passes the name rule, and so does every removal
    // that an install or upgrade carries (none may be the package itself).
    // `extra`: the desktop files of a removal, the confirmed removals of an
    // install or upgrade.
    static bool isAccepted(Operation operation, const QString &name, const QStringList &extra);

    // A request that was not accepted, failed with the reason; the package
    // shows the status the store holds for it.
    static AptTask refused(Operation operation, const QString &name);
    // A package task waiting for the worker: the catalogue's entry with the
    // version asked for, the working status and the extra names.
    static AptTask packageTask(Operation operation, const QString &name, const QString &version,
                               const QStringList &extra);
    // A "pause" or "cancel" request for the package, waiting, shown as
    // `shownStatus`.
    static AptTask stopRequest(const QString &command, const QString &name, const QString &version,
                               qint16 shownStatus);
    // A pause or cancel answered without the worker (nothing runs that it
    // could stop): the status word and the progress it shows.
    static void answerAtOnce(const AptTask &request, const QString &status, int progress);
    // "update" or "add_repository" with its argument (the repository line).
    static AptTask repositoryTask(const QString &command, const QString &argument);
    static AptTask repairTask();

private:
    static bool areConfirmableRemovals(const QString &name, const QStringList &removals);
};
