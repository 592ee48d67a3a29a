#pragma once

// The one HTTPS session of enrolment, shared by every ActivationClient of the process.
//
// Nothing of it outlives the process and nothing is offered that the exchange did not set itself:
// no cookie is stored or sent (its cookie jar keeps nothing), no cache, no credentials (an
// authentication request is never answered, so a 401 stays the answer), redirects are never
// followed (a 3xx is the final answer). Main thread only.
//
// Trust: the system's root certificates, plus the certificates in the PEM file named by
// SSL_CERT_FILE when that is set (the OpenSSL convention for trusting a private authority, which
// Qt does not honour by itself), plus the authorities a client was given.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

class QNetworkAccessManager;

namespace ActivationSession {

// The session, created on first use as a child of the application object and kept as long as that
// lives. Clients given extra `authorities` get a session of their own for each distinct set, so
// that a connection verified under one trust is never reused under another; the application
// itself gives none and so has exactly one session.
QNetworkAccessManager& shared(const QList<QSslCertificate>& authorities = {});

// TLS 1.2 or later, the peer verified against the system's roots, the SSL_CERT_FILE certificates
// and `authorities`.
QSslConfiguration tlsConfiguration(const QList<QSslCertificate>& authorities);

} // namespace ActivationSession
