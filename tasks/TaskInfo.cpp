/*
 * Builds one task record; every new task starts unstarted, at zero percent, its state the
 * translated waiting word.
 */
#include "tasks/TaskInfo.h"

TaskInfo::TaskInfo(const QString &id, const QString &softwareId, const QString &packageName,
                   const QString &command, QObject *parent)
    : QObject(parent)
    , id(id)
    , softwareId(softwareId)
    , packageName(packageName)
    , command(command)
    , state(tr("等待"))
{
}
