/*
 * Defines the logging category for the UI's debug messages.
 */
#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(uiLog, "swc.ui")
