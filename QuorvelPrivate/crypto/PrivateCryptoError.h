#pragma once

// The failures of sealing, opening and building statements that have a message of their own. Every
// other failure (key import, HPKE, authentication, JSON) is a PlatformError.

#include <QString>

enum class PrivateCryptoError {
    invalidIdentity,
    invalidEnvelope,
    invalidSignature,
    messageTooLarge,
    invalidRoute
};

QString message(PrivateCryptoError error);
