#pragma once

// Every message the application reads from the sidecar: an answer to a request (it has an `id`) or
// an event (it has none). All members are optional.

#include "peer/PeerSender.h"
#include "peer/PeerWireProfile.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

struct Response
{
    std::optional<QUuid> id; // compared by value, so the case of the hex digits does not matter
    std::optional<bool> ok;
    std::optional<QString> error;
    std::optional<QString> event;
    std::optional<QString> packetID;
    std::optional<QString> ciphertext;
    // `value`, read three ways, each on its own.
    std::optional<PeerWireProfile> profile;
    std::optional<QString> receipt;
    std::optional<bool> success;
    // Members of the "prove" and "packet" events. Like `value`, they never make a line invalid: a
    // member of the wrong type just stays empty, and the event is then ignored or refused.
    std::optional<QString> proofID;
    std::optional<QString> channel;
    std::optional<PeerWireSender> sender;

    // Decodes one line (without its line feed). Nothing when the line is not a JSON object, when one
    // of `id`, `ok`, `error`, `event`, `packetID`, `ciphertext` has the wrong type, or when `id` is not
    // 8-4-4-4-12 hex text: such a line is dropped whole. Null counts as absent. `value` never makes a
    // line invalid; a reading that does not fit just stays empty. Unknown members are ignored. A
    // text with a lone surrogate (from a "\ud800" escape) counts as the wrong type, and a `value`,
    // `sender`, `proofID` or `channel` holding one anywhere stays empty.
    static std::optional<Response> decode(const QByteArray& line);
};

// Strict UUID text: 8-4-4-4-12 hex digits of either case, no braces.
std::optional<QUuid> uuidFromText(const QString& text);
