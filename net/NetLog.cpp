/*
 * Defines the netLog logging category, named swc.net, used by the network classes.
 */
#include "net/NetLog.h"

Q_LOGGING_CATEGORY(netLog, "swc.net")
