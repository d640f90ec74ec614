#pragma once

#include "store/ISoftwareModel.h"

#include <QList>
#include <QString>

// The tasks that ended (done, failed, cancelled) since the user last
// cleared them: the engine drops a task from its queues when it ends, but
// the task list keeps showing it, with its result or the reason it failed,
// until the user clears it, on whichever page the list is opened. So the
// pages' task count and the task list are built from the same records.
class EndedTaskLog final
{
public:
    // Every record the engine sends the pages: a final one is kept (the
    // newest per package), any other one means a new task of the package,
    // which replaces its ended one.
    void record(const ISoftwareModel &task);
    QList<ISoftwareModel> records() const;
    void forget(const QString &software);
    void clear();

    // Whether a record's status word ends its task.
    static bool isFinal(const ISoftwareModel &task);

private:
    QList<ISoftwareModel> m_records;
};
