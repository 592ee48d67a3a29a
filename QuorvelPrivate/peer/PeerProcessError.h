#pragma once

// The one error type of the peer bridge. Each case has a fixed message that the store shows as is;
// callers compare cases, never texts.

#include <QString>

#include <optional>

enum class PeerProcessError {
    runtimeMissing, // the sidecar's files or a runtime to run it cannot be found
    stopped,        // the sidecar is not running, or ended while requests waited
    invalid,        // an answer the bridge cannot use, or a message too long to send
    offline,        // "offline", or no answer in time
    busy,           // "busy", or too many requests waiting
    unavailable,    // "unavailable"
    rejected,       // "rejected"
    invalidReceipt, // a "deliver" answer without a 64-byte receipt (the store also uses it)
};

QString message(PeerProcessError error);
// The case's name ("offline", "invalidReceipt", …), for log lines.
const char* errorWord(PeerProcessError error);

// Maps the error word of a failed answer. Exact and case-sensitive: "Busy" is not "busy". Anything
// unknown, and no word at all, is `invalid`.
PeerProcessError workerError(const std::optional<QString>& word);
