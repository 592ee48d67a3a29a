#pragma once

// How operations fail.
//
// Every subsystem has one error enumeration whose cases carry a fixed user-facing message
// (`PrivateCryptoError`, `PrivateVaultError`, `PeerProcessError`, `ActivationError`,
// `PrivateStoreError`). A subsystem provides `QString message(TheError)` next to its enumeration
// and raises `Failure<TheError>{TheError::someCase}`. All of them derive from `QuorvelFailure`,
// which is how the store recognises "an error with its own message" without knowing every type.
//
// Failures of libraries and of the platform (OpenSSL, JSON, files, transport) are raised as
// `PlatformError`, which is deliberately not a `QuorvelFailure`: the user sees the generic text for
// those. Cancellation is `Cancelled` (see Cancellation.h), which is neither.

#include <QString>

#include <exception>
#include <optional>
#include <string>

class QuorvelFailure : public std::exception
{
public:
    // The fixed, user-facing message of the error case.
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

template <typename E> class Failure final : public QuorvelFailure
{
public:
    explicit Failure(E error) : error(error) {}
    QString description() const override { return message(error); }

    E error;
};

// A failure reported by a library or the operating system. `domain` says which one; `detail` is
// for developers only (never shown, never matched on).
class PlatformError : public std::exception
{
public:
    enum class Domain { crypto, json, file, keychain, transport, process };

    PlatformError(Domain domain, std::string detail) : domain(domain), detail(std::move(detail)) {}
    const char* what() const noexcept override { return detail.c_str(); }

    Domain domain;
    std::string detail;
};

// The description of any failure: the message of a `QuorvelFailure`, or nothing for the rest.
// Returns a null QString when the error has no message of its own.
QString failureMessage(const std::exception_ptr& error);

// The case of `failure` when it is a `Failure<E>`; nothing for any other failure, or none.
template <typename E> std::optional<E> errorOf(const std::exception_ptr& failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const Failure<E>& typed) {
        return typed.error;
    } catch (...) {
        return std::nullopt;
    }
}
