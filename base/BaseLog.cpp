/*
 * Defines the baseLog category, named "swc.base", for base's debug lines.
 */
#include "base/BaseLog.h"

Q_LOGGING_CATEGORY(baseLog, "swc.base")
