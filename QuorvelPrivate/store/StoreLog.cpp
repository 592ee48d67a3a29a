/*
 * Defines the "quorvel.store" logging category, whose messages below warning are off by default.
 */
#include "store/StoreLog.h"

Q_LOGGING_CATEGORY(lcStore, "quorvel.store", QtWarningMsg)
