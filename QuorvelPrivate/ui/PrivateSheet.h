#pragma once

// The sheet open over the window: the compose sheet (to a contact or by mail code, message or
// friend request) or the verification sheet of one contact.

#include "storage/PrivateState.h"

#include <QString>

#include <optional>

struct PrivateSheet
{
    enum class Kind { compose, verify };

    Kind kind = Kind::compose;
    std::optional<PrivateContact> contact; // always present for `verify`
    bool friendRequest = false;            // `compose` only

    static PrivateSheet compose(std::optional<PrivateContact> contact, bool friendRequest)
    {
        return PrivateSheet{Kind::compose, std::move(contact), friendRequest};
    }
    static PrivateSheet verify(PrivateContact contact)
    {
        return PrivateSheet{Kind::verify, std::move(contact), false};
    }

    // The identity under which the window presents the sheet; the contact is not part of it.
    QString id() const
    {
        if (kind == Kind::verify)
            return QStringLiteral("verify");
        return friendRequest ? QStringLiteral("friend-request") : QStringLiteral("compose");
    }
};
