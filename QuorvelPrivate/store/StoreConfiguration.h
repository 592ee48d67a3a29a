#pragma once

// The two deployment settings of the application: the issuer's built-in enrolment endpoint and its
// public key. They live in a read-only JSON file among the application's resources,
// "quorvel.json": {"QuorvelActivationURL": "https://…", "QuorvelIssuerKey": "…"}.
// A missing file or key, or a value that is not text, gives "". Values are taken as written.

#include <QString>

struct StoreConfiguration
{
    QString activationURL;
    QString issuerKey;

    static constexpr const char* fileName = "quorvel.json";
    static StoreConfiguration read(const QString& resourceDirectory);
};
