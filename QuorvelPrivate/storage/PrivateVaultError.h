#pragma once

// How the vault fails.
//
// `keychain` carries a status: the number the credential store reported, for developers only (the
// message never shows it). On the freedesktop Secret Service it is one of
//   - the `code` of the GError that libsecret or GDBus returned (zero or positive; its domain is not
//     kept, so read it together with the call that failed);
//   - `keychainTimedOut` (-1): the Secret Service did not answer within the time-out, or the
//     per-user key-creation lock was not free within it;
//   - `keychainLocked` (-2): the key item or the collection that would hold it is locked and was not
//     unlocked (no prompt allowed, the prompt was dismissed, or it failed);
//   - `keychainNoCollection` (-3): there is no default collection to hold a new key, and making one
//     needs a prompt, which is not allowed.
// `missingKey` and `invalidVault` carry no status (it is zero).

#include "common/Failure.h"

#include <QString>
#include <QtGlobal>

enum class PrivateVaultError { keychain, missingKey, invalidVault };
QString message(PrivateVaultError error);

inline constexpr qint32 keychainTimedOut = -1;
inline constexpr qint32 keychainLocked = -2;
inline constexpr qint32 keychainNoCollection = -3;

// The vault's failure carries the status of `keychain` next to the case.
template <> class Failure<PrivateVaultError> final : public QuorvelFailure
{
public:
    explicit Failure(PrivateVaultError error, qint32 status = 0) : error(error), status(status) {}
    QString description() const override { return message(error); }

    PrivateVaultError error;
    qint32 status;
};
