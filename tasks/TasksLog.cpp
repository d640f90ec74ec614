/*
 * Defines the tasksLog category, "swc.tasks", used by qCDebug across tasks.
 */
#include "tasks/TasksLog.h"

Q_LOGGING_CATEGORY(tasksLog, "swc.tasks")
