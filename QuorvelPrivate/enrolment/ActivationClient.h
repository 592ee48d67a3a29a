#pragma once

// The client of the issuer service. The static checks need no network: they judge the texts that
// enrolment and profile resolution handle, the issuer's attestation over a mail code and a device's
// two public keys, and the endpoint address a user types or the application carries built in.
// Every yes/no check answers yes or no and never throws; malformed input is no.
//
// `activate` is the one HTTPS exchange of enrolment: it posts the enrolment code and the device's
// public keys to the endpoint and returns the issuer's receipt, format-checked but not verified
// (the caller verifies it with `verify` before keeping it). Main thread only.

#include "common/Cancellation.h"
#include "common/Timings.h"
#include "enrolment/ActivationError.h"
#include "enrolment/ActivationReceipt.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>

#include <qcorotask.h>

class ActivationClient
{
public:
    static constexpr int codeDigits = 12;
    static constexpr int attestationBytes = 64;
    static constexpr qsizetype maxEndpointBytes = 2048;
    static constexpr qsizetype maxReceiptBytes = 8192;

    // Runs `endpointURL` on the endpoint's full text and keeps the result; fails with
    // `invalidEndpoint` like it. `timings` supplies the two time-outs of the exchange.
    // `authorities` are trusted for this client's connections in addition to the session's roots
    // (see ActivationSession.h); tests pass their own test authority here.
    explicit ActivationClient(const QUrl& endpoint, Timings timings = {},
                              QList<QSslCertificate> authorities = {});

    // Always an absolute "https" URL with a host and an API path, and nothing else.
    const QUrl& endpoint() const { return m_endpoint; }

    // Validates and normalises an endpoint address: trimmed of white space and line breaks; at most
    // 2048 bytes of UTF-8; no white space, line break, control character or backslash inside; an
    // RFC 3986 URI with the scheme "https" in any case, a non-empty host, no user part (an empty one
    // included), no query or fragment (a bare "?" or "#" included), a path other than "" or "/",
    // and a port, if any, from 1 to 65535. The result has the scheme "https" in lower case; host,
    // port and path are kept as written, up to the equivalences RFC 3986 allows (letter case of the
    // host and of percent-escapes, escapes of unreserved characters). Fails with `invalidEndpoint`.
    static QUrl endpointURL(const QString& text);
    // The text to keep of an accepted address: the result of `endpointURL` with every escape kept
    // (QUrl's default form decodes "%20" to a space and "%C3%A9" to "é", which the check then refuses).
    // Idempotent: `endpointText(endpointText(t)) == endpointText(t)`, and
    // `endpointURL(endpointText(t)) == endpointURL(t)`. Fails with `invalidEndpoint` like it.
    static QString endpointText(const QString& text);

    // `digits`, `validMailCode`, `validPublicKey`, `base64URLData` and `verify` are the checks of
    // crypto/Attestation.h, kept here for the enrolment callers; the peer bridge calls those directly.

    // Exactly `count` UTF-8 bytes, each an ASCII digit. Nothing is trimmed.
    static bool digits(const QString& text, int count);
    // Twelve ASCII digits.
    static bool validCode(const QString& text);
    // Nine ASCII digits.
    static bool validMailCode(const QString& text);
    // Canonical unpadded base64url of exactly 32 bytes (43 characters).
    static bool validPublicKey(const QString& text);
    // The same check as `validPublicKey`, for the issuer's key.
    static bool validIssuerKey(const QString& text);
    // Canonical unpadded base64url of exactly `byteCount` bytes, or nothing.
    static std::optional<QByteArray> base64URLData(const QString& text, int byteCount);
    // The issuer's Ed25519 signature (`attestation`, 86 characters) over
    // "quorvel/activation/v1\n" code "\n" encryptionKey "\n" signingKey, built from the texts exactly
    // as given, checked under `issuerKey` (43 characters).
    static bool verify(const QString& attestation, const QString& code, const QString& encryptionKey,
                       const QString& signingKey, const QString& issuerKey);

    // One enrolment exchange: POST {"code", "encryptionKey", "signingKey"} to `endpoint()` and
    // decode the receipt. Fails with `invalidCode` or `invalidPublicKey` before anything is sent,
    // with the `responseError` of any status outside 200–299, with `invalidResponse` for an answer
    // that is not HTTP, longer than 8192 bytes (declared or streamed) or not a valid receipt, with
    // `secureConnection` when TLS or the server's certificate fails, and with `networkUnavailable`
    // for any other transport failure, the two time-outs included. When `token` is cancelled the
    // transfer is aborted and `Cancelled` is raised instead.
    //
    // The task copies what it needs before its first wait: the client may go away once `activate`
    // has returned.
    QCoro::Task<ActivationReceipt> activate(QString code, QString encryptionKey, QString signingKey,
                                            CancellationToken token = {}) const;

    // The error for an answer with a status outside 200–299.
    static ActivationError responseError(int status);

private:
    QUrl m_endpoint;
    Timings m_timings;
    QList<QSslCertificate> m_authorities;
};
