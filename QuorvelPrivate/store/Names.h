#pragma once

// The user's own names for contacts: what a name may be, and whose name a peer carries. A name is
// the user's note on this device; it is never sent and never logged.

#include "storage/PrivateState.h"
#include "store/StoreError.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace contactName {

// The longest name, in Unicode characters (code points), after trimming.
inline constexpr int maximumLength = 64;

// Why `name`, already trimmed, cannot be a contact's name (`nameTooLong`, or `nameControlCharacter`
// for a control character, a line or paragraph break, or a lone surrogate); nothing when it can. The
// empty text is fine: it clears the name.
std::optional<PrivateStoreError> problem(const QString& name);

// The contact with the same keys as `peer` (the same person, whatever route it claims now), or null.
const PrivateContact* contactOf(const QList<PrivateContact>& contacts, const PrivatePeer& peer);

// The mail code recorded for exactly `peer` in `knownCodes`; the smallest when several are.
std::optional<QString> codeOf(const QHash<QString, PrivatePeer>& knownCodes, const PrivatePeer& peer);

} // namespace contactName
