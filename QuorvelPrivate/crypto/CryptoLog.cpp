/*
 * Defines the crypto category, which by default shows only warnings and worse.
 */
#include "crypto/CryptoLog.h"

Q_LOGGING_CATEGORY(lcCrypto, "quorvel.crypto", QtWarningMsg)
