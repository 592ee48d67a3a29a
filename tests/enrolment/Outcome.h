/*
 * Runs an enrolment task to its end with waitTask and turns the result into an Outcome, keeping
 * the receipt only on success. Each caught exception becomes a word, and caseName spells an
 * ActivationError as its own enumerator name so that a failed QCOMPARE shows which error came
 * back.
 */
#pragma once

// How an enrolment exchange ended, as a word that QCOMPARE can show: "receipt", the name of the
// ActivationError case, "cancelled", or "other: …".

#include "common/Failure.h"
#include "enrolment/ActivationClient.h"
#include "support/TaskWait.h"

#include <QString>

namespace test {

inline QString caseName(ActivationError error)
{
    switch (error) {
    case ActivationError::invalidEndpoint:
        return QStringLiteral("invalidEndpoint");
    case ActivationError::invalidCode:
        return QStringLiteral("invalidCode");
    case ActivationError::invalidPublicKey:
        return QStringLiteral("invalidPublicKey");
    case ActivationError::codeRejected:
        return QStringLiteral("codeRejected");
    case ActivationError::forbiddenRedirect:
        return QStringLiteral("forbiddenRedirect");
    case ActivationError::endpointUnavailable:
        return QStringLiteral("endpointUnavailable");
    case ActivationError::tooManyAttempts:
        return QStringLiteral("tooManyAttempts");
    case ActivationError::secureConnection:
        return QStringLiteral("secureConnection");
    case ActivationError::invalidResponse:
        return QStringLiteral("invalidResponse");
    case ActivationError::networkUnavailable:
        return QStringLiteral("networkUnavailable");
    }
    // Reached only if error holds a value outside the listed enumerators, since every listed case
    // returns.
    return QStringLiteral("unknown case");
}

struct Outcome
{
    QString word;
    std::optional<ActivationReceipt> receipt;
};

// Failure and Cancelled are caught before std::exception, so each keeps its own word rather than
// falling into "other:".
inline Outcome outcome(QCoro::Task<ActivationReceipt>&& task)
{
    try {
        auto receipt = waitTask(std::move(task));
        return {QStringLiteral("receipt"), std::move(receipt)};
    } catch (const Failure<ActivationError>& failure) {
        return {caseName(failure.error), std::nullopt};
    } catch (const Cancelled&) {
        return {QStringLiteral("cancelled"), std::nullopt};
    } catch (const std::exception& error) {
        return {QStringLiteral("other: ") + QString::fromUtf8(error.what()), std::nullopt};
    }
}

} // namespace test
