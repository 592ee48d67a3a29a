#pragma once

// The logging category of peer/, "quorvel.peer". Quiet below warnings unless QT_LOGGING_RULES asks, for
// example QT_LOGGING_RULES="quorvel.peer.debug=true". Lines carry events, outcome words, counts and
// timings, never keys, codes being enrolled or looked up, message contents or whole envelopes.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPeer)
