/*
 * Defines the appLog logging category, whose messages Qt tags "swc.app".
 */
#include "app/AppLog.h"

Q_LOGGING_CATEGORY(appLog, "swc.app")
