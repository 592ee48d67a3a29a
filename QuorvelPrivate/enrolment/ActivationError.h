#pragma once

#include <QString>

// How enrolment fails. Every case has one fixed message, shown to the user as it is.
enum class ActivationError {
    invalidEndpoint,     // the endpoint address is not a full HTTPS API address
    invalidCode,         // the enrolment code is not 12 ASCII digits
    invalidPublicKey,    // a device key is not canonical base64url of 32 bytes
    codeRejected,        // 400, 401, 403, 409, 410, 422
    forbiddenRedirect,   // 300–399: redirects are never followed
    endpointUnavailable, // 404, 405, 500–599
    tooManyAttempts,     // 429
    secureConnection,    // TLS could not be set up or the certificate was refused
    invalidResponse,     // not HTTP, another status, too long, or not a valid receipt
    networkUnavailable,  // any other transport failure, time-outs included
};

QString message(ActivationError error);
// The case's name ("codeRejected", …), for log lines.
const char* errorWord(ActivationError error);
