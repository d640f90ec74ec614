#include "tasks/EndedTaskLog.h"

bool EndedTaskLog::isFinal(const ISoftwareModel &task)
{
    const QString &status = task.APT_EXEC_STATUS;
    return !(status == QLatin1String("pending") || status == QLatin1String("inprogress")
             || status == QLatin1String("paused"));
}

void EndedTaskLog::record(const ISoftwareModel &task)
{
    if (task.software.isEmpty())
        return;
    // A refused or failed pause or cancel request ends the request, not
    // the task it was meant for, which reports for itself.
    const bool request = task.APT_CMD == QLatin1String("pause") || task.APT_CMD == QLatin1String("cancel");
    if (request && task.APT_EXEC_STATUS != QLatin1String("cancel"))
        return;
    forget(task.software);
    if (isFinal(task))
        m_records.append(task);
}

QList<ISoftwareModel> EndedTaskLog::records() const
{
    return m_records;
}

void EndedTaskLog::forget(const QString &software)
{
    for (int i = m_records.size() - 1; i >= 0; --i) {
        if (m_records.at(i).software == software)
            m_records.removeAt(i);
    }
}

void EndedTaskLog::clear()
{
    m_records.clear();
}
