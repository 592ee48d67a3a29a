/*
 * Hands out the enrolment's network managers and their TLS settings. shared keeps one manager per
 * distinct set of extra authorities and creates it on first use with createSession, which turns
 * off cookies, cache, automatic redirects and strict transport security. tlsConfiguration starts
 * from Qt's default, requires TLS 1.2 or later and peer verification, and replaces the authority
 * list only when extra certificates are actually added.
 */
#include "enrolment/ActivationSession.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

// A cookie jar that keeps nothing: no cookie is accepted, so none is ever sent.
class NoCookies final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    // Returning false tells Qt that nothing was stored, so the jar stays empty.
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QNetworkAccessManager* createSession()
{
    // Parented to the application object, so it is deleted with it; the QPointer in shared then
    // reads null.
    auto* session = new QNetworkAccessManager(QCoreApplication::instance());
    session->setCookieJar(new NoCookies(session));
    session->setCache(nullptr);
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    session->setStrictTransportSecurityEnabled(false);
    // authenticationRequired and proxyAuthenticationRequired are deliberately left unconnected:
    // unanswered, they leave the request without credentials.
    return session;
}

// Qt loads the system's roots on demand only while a configuration names no authority of its own;
// once one is added, the system's roots must be added as well.
const QList<QSslCertificate>& systemAuthorities()
{
    // Loaded once, on the first call, and reused for the rest of the process.
    static const QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    return authorities;
}

const QList<QSslCertificate>& environmentAuthorities()
{
    static const QList<QSslCertificate> authorities = [] {
        const QString file = qEnvironmentVariable("SSL_CERT_FILE");
        if (file.isEmpty())
            return QList<QSslCertificate>{};
        // FixedString makes the variable's value a plain path, never a wildcard pattern.
        return QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    }();
    return authorities;
}

} // namespace

QNetworkAccessManager& ActivationSession::shared(const QList<QSslCertificate>& authorities)
{
    Q_ASSERT(QCoreApplication::instance());
    QList<QByteArray> digests;
    for (const auto& certificate : authorities)
        digests.append(certificate.digest(QCryptographicHash::Sha256));
    // Sorting and dropping duplicates makes the key ignore order and repeats: authorities A,B,A
    // and B,A give the same session.
    std::sort(digests.begin(), digests.end());
    digests.erase(std::unique(digests.begin(), digests.end()), digests.end());

    static QHash<QByteArray, QPointer<QNetworkAccessManager>> sessions;
    auto& session = sessions[digests.join()];
    // Null on first use of this key, or after the manager was destroyed with the application
    // object.
    if (!session)
        session = createSession();
    return *session;
}

QSslConfiguration ActivationSession::tlsConfiguration(const QList<QSslCertificate>& authorities)
{
    auto configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);

    // Nothing extra to trust: the default configuration stays untouched, so Qt still loads the
    // system roots itself.
    if (environmentAuthorities().isEmpty() && authorities.isEmpty())
        return configuration;
    QList<QSslCertificate> added;
    // Seeded with the system roots, so an extra certificate that is already one of them is not
    // counted as added.
    QSet<QSslCertificate> seen(systemAuthorities().cbegin(), systemAuthorities().cend());
    for (const auto& list : {environmentAuthorities(), authorities}) {
        for (const auto& certificate : list) {
            if (!certificate.isNull() && !seen.contains(certificate)) {
                seen.insert(certificate);
                added.append(certificate);
            }
        }
    }
    // When every extra certificate was null or already a system root, the configuration keeps Qt's
    // own handling of roots.
    if (!added.isEmpty())
        configuration.setCaCertificates(systemAuthorities() + added);
    return configuration;
}
