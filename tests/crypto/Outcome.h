#pragma once

// Classifies how a crypto operation ended, so that tables can name the expected failure: one of the
// PrivateCryptoError cases, or a library error of a given domain.

#include "common/Failure.h"
#include "crypto/PrivateCryptoError.h"

#include <QMetaType>
#include <QString>

namespace test {

enum class Outcome {
    ok,
    invalidIdentity,
    invalidEnvelope,
    invalidSignature,
    messageTooLarge,
    invalidRoute,
    cryptoError, // PlatformError(crypto)
    jsonError,   // PlatformError(json)
    otherError,
};

inline Outcome outcomeOf(PrivateCryptoError error)
{
    switch (error) {
    case PrivateCryptoError::invalidIdentity:
        return Outcome::invalidIdentity;
    case PrivateCryptoError::invalidEnvelope:
        return Outcome::invalidEnvelope;
    case PrivateCryptoError::invalidSignature:
        return Outcome::invalidSignature;
    case PrivateCryptoError::messageTooLarge:
        return Outcome::messageTooLarge;
    case PrivateCryptoError::invalidRoute:
        return Outcome::invalidRoute;
    }
    return Outcome::otherError;
}

template <typename F> Outcome outcome(F&& operation)
{
    try {
        operation();
        return Outcome::ok;
    } catch (const Failure<PrivateCryptoError>& failure) {
        return outcomeOf(failure.error);
    } catch (const PlatformError& error) {
        switch (error.domain) {
        case PlatformError::Domain::crypto:
            return Outcome::cryptoError;
        case PlatformError::Domain::json:
            return Outcome::jsonError;
        default:
            return Outcome::otherError;
        }
    } catch (...) {
        return Outcome::otherError;
    }
}

} // namespace test

Q_DECLARE_METATYPE(test::Outcome)
