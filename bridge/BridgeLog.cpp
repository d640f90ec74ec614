/*
 * Defines the swc.bridge logging category that the header declares.
 */
#include "bridge/BridgeLog.h"

Q_LOGGING_CATEGORY(bridgeLog, "swc.bridge")
