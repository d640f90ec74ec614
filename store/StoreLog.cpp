/*
 * Defines the logging category storeLog under the name swc.store.
 */
#include "store/StoreLog.h"

Q_LOGGING_CATEGORY(storeLog, "swc.store")
