#pragma once

// The two deployment settings of the application: the issuer's built-in enrolment endpoint and its
// public key. They live in a read-only JSON file among the application's resources,
// "quorvel.json": {"QuorvelActivationURL": "https://…", "QuorvelIssuerKey": "…"}.
// A missing file or key, or a value that is not text, gives "". Values are taken as written.
//
// The file is read only when it is a regular file (a link to one is followed) of at most
// `maxFileBytes`; a device, a pipe or a directory under the name is never opened for reading, so a
// link to /dev/zero cannot make the application read until memory runs out. Any such fault, and a
// file that is not a JSON object of valid text, leaves both values "" and says why in `error` (and in
// a warning on the "quorvel.configuration" logging category).

#include <QByteArrayView>
#include <QString>

struct StoreConfiguration
{
    enum class Error {
        none,           // read, or no file at all
        notRegularFile, // a directory, a device, a pipe or a socket
        tooLarge,       // more than maxFileBytes
        unreadable,     // no permission, an I/O error
        invalid,        // not a JSON object, or a text that is not valid Unicode
    };

    QString activationURL;
    QString issuerKey;
    Error error = Error::none;

    static constexpr const char* fileName = "quorvel.json";
    // The file is a few hundred bytes; anything much larger is not ours.
    static constexpr qint64 maxFileBytes = 64 * 1024;

    static StoreConfiguration read(const QString& resourceDirectory);
    // The file at `path` itself.
    static StoreConfiguration readFile(const QString& path);
    // The file's content, already read.
    static StoreConfiguration parse(QByteArrayView json);

    // For developers (the log), in English.
    static const char* describe(Error error);
};
