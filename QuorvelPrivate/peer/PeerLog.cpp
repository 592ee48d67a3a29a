/*
 * Defines peer/'s logging category, shown by default only from warnings up.
 */
#include "peer/PeerLog.h"

Q_LOGGING_CATEGORY(lcPeer, "quorvel.peer", QtWarningMsg)
