/*
 * Tracks whether the package system needs repair, as one of three states with a reason, message
 * and progress, published as compact JSON and a changed() signal. It listens to the task engine's
 * records. A task carrying the needs-repair note marks repair needed, a task that ends without
 * success schedules an audit, and the repair task's own records drive the repairing state. Audits
 * run the configured command as a child process, only while the engine is idle, and non-empty
 * standard output means unfinished packages. A reported successful repair is confirmed by a
 * following audit before repaired() is emitted.
 */
#include "tasks/RepairState.h"

#include "tasks/APTTaskManager.h"
#include "tasks/EndedTaskLog.h"
#include "tasks/TasksLog.h"
#include "tasks/WorkerNote.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

const QString kRepair = QStringLiteral("repair");

// The first lines of dpkg's audit, for the banner's tooltip and the log.
QString firstLines(const QString &text, int count)
{
    QStringList lines;
    // Blank lines are skipped and kept lines are trimmed; e.g. count 3 over "a", "", " b", "c",
    // "d" gives "a b c".
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
        if (lines.size() == count)
            break;
    }
    return lines.join(QLatin1Char(' '));
}

// The packages dpkg's audit names: it writes a paragraph per problem, its
// packages indented, one a line, name first.
QStringList auditedPackages(const QString &text)
{
    QStringList names;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Only indented lines hold package names, so paragraph headings are skipped; a name
        // repeated across paragraphs is listed once.
        if (!line.startsWith(QLatin1Char(' ')))
            continue;
        const QString name = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

} // namespace

RepairState::RepairState(APTTaskManager *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    connect(engine, &APTTaskManager::taskChanged, this, &RepairState::taskChanged);
}

RepairState::~RepairState()
{
    // The process's signals are cut first, so killing it cannot call back into an object being
    // destroyed.
    if (m_audit) {
        m_audit->disconnect(this);
        m_audit->kill();
        m_audit->waitForFinished(1000);
    }
}

void RepairState::setAuditCommand(const QString &program, const QStringList &arguments)
{
    m_auditProgram = program;
    m_auditArguments = arguments;
}

RepairState::State RepairState::state() const
{
    return m_state;
}

QString RepairState::json() const
{
    // Indexed by the state's value, so this list must follow the State enum's order.
    static const char *const names[] = {"clean", "needed", "repairing"};
    QJsonObject object;
    object.insert(QStringLiteral("state"), QLatin1String(names[int(m_state)]));
    object.insert(QStringLiteral("reason"), m_reason);
    object.insert(QStringLiteral("message"), m_message);
    object.insert(QStringLiteral("progress"), m_progress);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool RepairState::isAuditPending() const
{
    // An audit counts as pending while it waits for an idle engine and while it runs.
    return m_auditDue || m_audit;
}

void RepairState::requestRepair()
{
    // A request during a repair is ignored, so the engine is asked only when no repair is reported
    // running.
    if (m_state == State::Repairing)
        return;
    m_engine->repair();
}

void RepairState::audit()
{
    // Several calls made before the audit starts collapse into one audit.
    m_auditDue = true;
    startAuditWhenIdle();
}

void RepairState::startAuditWhenIdle()
{
    // An audit waits while another runs or while the engine is busy; taskChanged calls this after
    // every record, so a due audit starts once the engine is idle.
    if (!m_auditDue || m_audit || !m_engine->isIdle())
        return;
    m_auditDue = false;
    // The task-start count is noted so auditFinished can tell whether a task began while dpkg was
    // being audited.
    m_taskStartsAtAudit = m_taskStarts;
    m_audit = new QProcess(this);
    m_audit->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_audit, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &RepairState::auditFinished);
    // A program that fails to start emits no finished signal, so its result is taken here.
    connect(m_audit, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            auditFinished();
    });
    m_audit->start(m_auditProgram, m_auditArguments, QIODevice::ReadOnly);
}

void RepairState::auditFinished()
{
    QProcess *process = m_audit;
    if (!process)
        return;
    m_audit = nullptr;
    // Deleted later rather than at once, since this can run inside the process's own signal.
    process->deleteLater();
    // A failed start or a crash counts as not run; a normal end with a non-zero exit code still
    // counts, and its output is read.
    const bool ran = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit;
    const QString findings = QString::fromLocal8Bit(process->readAllStandardOutput()).trimmed();
    if (m_taskStarts != m_taskStartsAtAudit) {
        // A task ran meanwhile: what dpkg said may be that task's own
        // half-way state.
        audit();
        return;
    }
    if (!ran) {
        qCWarning(tasksLog).noquote() << "RepairState: cannot run" << m_auditProgram << ":" << process->errorString();
        // Only a repair awaiting confirmation moves to needed here; otherwise the state stays as
        // it was.
        if (m_confirmingRepair) {
            m_confirmingRepair = false;
            setState(State::Needed, m_reason, tr("修复后无法检查软件包系统"), -1);
        }
        return;
    }
    const bool confirming = m_confirmingRepair;
    m_confirmingRepair = false;
    if (findings.isEmpty()) {
        // Broken dependencies do not show in dpkg's audit: what a task met
        // is mended only by a repair that succeeded.
        if (m_neededByTask && !confirming)
            return;
        if (m_state != State::Clean || confirming)
            qCDebug(tasksLog) << "RepairState: dpkg's audit is clean";
        // Reached only when no task set the mark or a repair is being confirmed, so the mark can
        // go.
        m_neededByTask = false;
        setState(State::Clean, QString(), QString(), -1);
        if (confirming)
            emit repaired();
        return;
    }
    qCDebug(tasksLog).noquote() << "RepairState: dpkg's audit:" << firstLines(findings, 3);
    const QStringList packages = auditedPackages(findings);
    const QString reason = tr("有软件包没有安装或配置完成（上次的软件包操作被中断）：%1")
                               .arg(packages.isEmpty() ? firstLines(findings, 2) : packages.join(QStringLiteral("、")));
    // After a repair, the message says packages are still unfinished; otherwise the reason is
    // replaced and the current message is kept.
    setState(State::Needed, reason, confirming ? tr("修复后仍有未完成的软件包") : m_message, -1);
}

void RepairState::taskChanged(const ISoftwareModel &record)
{
    const QString &status = record.APT_EXEC_STATUS;
    // This count feeds auditFinished's test for tasks that started during an audit.
    if (status == QLatin1String("inprogress") && record.APT_CMD.isEmpty())
        ++m_taskStarts;   // the engine marks a task started before the worker's first report
    // The repair task's own records go to repairReported; other records can only mark repair
    // needed or schedule an audit.
    if (record.software == kRepair) {
        repairReported(record);
    } else if (record.progressText.startsWith(WorkerNote::needsRepairText())) {
        m_neededByTask = true;
        setState(State::Needed, record.progressText, m_message, -1);
    } else if (EndedTaskLog::isFinal(record) && status != QLatin1String("success") && status != QLatin1String("cancel")) {
        // A task that did not succeed may have left dpkg half-way (a worker
        // killed during unpack, a maintainer script that failed).
        m_auditDue = true;
    }
    startAuditWhenIdle();
}

void RepairState::repairReported(const ISoftwareModel &record)
{
    const QString &status = record.APT_EXEC_STATUS;
    // Pending carries progress -1, and in progress carries the record's own progress.
    if (status == QLatin1String("pending") || status == QLatin1String("inprogress")) {
        // The message says what the repair does now (or whose lock it waits for).
        setState(State::Repairing, m_reason, record.progressText,
                 status == QLatin1String("pending") ? -1 : record.PROGRESS);
        return;
    }
    if (status == QLatin1String("success")) {
        // A reported success is not final: the next audit confirms it, and only a clean audit then
        // emits repaired().
        m_confirmingRepair = true;
        m_auditDue = true;
        return;
    }
    // Failed, refused or the worker ended: the repair is still needed.
    const QString message = record.progressText.isEmpty() ? tr("修复没有完成") : record.progressText;
    // The mark keeps a later clean audit from clearing the state; only a confirmed repair does.
    m_neededByTask = true;
    setState(State::Needed, m_reason.isEmpty() ? tr("软件包系统需要修复") : m_reason, message, -1);
    m_auditDue = true;
}

void RepairState::setState(State state, const QString &reason, const QString &message, int progress)
{
    // Unchanged values emit nothing, so listeners hear only of real changes.
    if (state == m_state && reason == m_reason && message == m_message && progress == m_progress)
        return;
    m_state = state;
    m_reason = reason;
    m_message = message;
    m_progress = progress;
    emit changed();
}
