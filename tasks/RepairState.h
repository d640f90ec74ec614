#pragma once

#include "store/ISoftwareModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

class APTTaskManager;
class QProcess;

// Whether the package system needs repair, and its repair through the task
// engine. dpkg needs repair when
//   - `dpkg --audit` lists anything (a package half-installed,
//     half-configured, unpacked, or waiting for triggers: a dpkg run was
//     interrupted); the audit runs at start, after every periodic check and
//     after every task that did not succeed;
//   - a task ended because the package system needs repair (the worker's
//     "needs repair: ..." reports).
// The repair is the engine's task line "repair " with its progress; a
// repair that succeeded is followed by an audit, and only a clean audit
// takes the state back to clean (`repaired()`).
//
// The audit is a process of its own; the GUI thread only starts it and
// reads its short answer. It never runs while the engine has a task going
// (a package being unpacked is half-installed for a moment): it waits until
// the engine is idle, and an answer that a task overlapped is asked again.
class RepairState : public QObject
{
    Q_OBJECT

public:
    enum class State { Clean, Needed, Repairing };

    explicit RepairState(APTTaskManager *engine, QObject *parent = nullptr);
    ~RepairState() override;

    // Tests: the audit program and its arguments (default dpkg --audit).
    void setAuditCommand(const QString &program, const QStringList &arguments);

    State state() const;
    // {"state": "clean" | "needed" | "repairing", "reason": why it is needed,
    //  "message": why the last repair failed, "progress": percent or -1}
    QString json() const;
    // Whether an audit is running or waiting for the engine to be idle.
    bool isAuditPending() const;

public slots:
    // Asks the engine for a repair, unless one waits or runs.
    void requestRepair();
    // Runs `dpkg --audit` once the engine is idle.
    void audit();

signals:
    void changed();
    // A repair succeeded and the audit after it was clean: the records may
    // follow dpkg again.
    void repaired();

private:
    void taskChanged(const ISoftwareModel &record);
    void repairReported(const ISoftwareModel &record);
    void startAuditWhenIdle();
    void auditFinished();
    void setState(State state, const QString &reason, const QString &message, int progress);

    APTTaskManager *m_engine;
    QProcess *m_audit = nullptr;
    QString m_auditProgram = QStringLiteral("dpkg");
    QStringList m_auditArguments{QStringLiteral("--audit")};
    bool m_auditDue = false;
    // Counts task starts, so an audit that a task overlapped is told apart.
    quint64 m_taskStarts = 0;
    quint64 m_taskStartsAtAudit = 0;
    // The repair succeeded; its audit decides.
    bool m_confirmingRepair = false;
    // A task met the need (broken dependencies do not show in the audit):
    // only a repair that succeeded ends it.
    bool m_neededByTask = false;
    State m_state = State::Clean;
    QString m_reason;
    QString m_message;
    int m_progress = -1;
};
