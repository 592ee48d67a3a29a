// The endpoint address check, the constructor, and the checks built on the shared text checks.
//
// Qt's URL parser repairs what it does not like (it percent-encodes stray characters, drops an
// empty query, forgets an empty user part), so the address is judged on its raw text against the
// RFC 3986 grammar first, and QUrl only rebuilds the accepted text.
#include "enrolment/ActivationClient.h"

#include "common/Failure.h"

#include <QHostAddress>
#include <QStringView>

#include <optional>

namespace {

[[noreturn]] void invalidEndpoint()
{
    throw Failure<ActivationError>{ActivationError::invalidEndpoint};
}

bool alpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool hexDigit(char16_t c)
{
    return digit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool unreserved(char16_t c)
{
    return alpha(c) || digit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool subDelimiter(char16_t c)
{
    return QStringView(u"!$&'()*+,;=").contains(QChar(c));
}

bool regNameCharacter(char16_t c)
{
    return unreserved(c) || subDelimiter(c);
}

// pchar and the "/" between segments.
bool pathCharacter(char16_t c)
{
    return unreserved(c) || subDelimiter(c) || c == u':' || c == u'@' || c == u'/';
}

// Made only of `allowed` characters and well-formed percent-escapes.
bool consistsOf(QStringView text, bool (*allowed)(char16_t))
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            if (i + 2 >= text.size() || !hexDigit(text[i + 1].unicode()) || !hexDigit(text[i + 2].unicode()))
                return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool validScheme(QStringView scheme)
{
    if (scheme.isEmpty() || !alpha(scheme.front().unicode()))
        return false;
    for (const QChar c : scheme) {
        const char16_t u = c.unicode();
        if (!alpha(u) && !digit(u) && u != u'+' && u != u'-' && u != u'.')
            return false;
    }
    return true;
}

// IP-literal: "[" IPv6address "]" or "[" IPvFuture "]".
bool validIPLiteral(QStringView inner)
{
    if (inner.startsWith(u'v') || inner.startsWith(u'V')) {
        const qsizetype dot = inner.indexOf(u'.');
        if (dot < 2 || dot + 1 >= inner.size())
            return false;
        for (const QChar c : inner.mid(1, dot - 1)) {
            if (!hexDigit(c.unicode()))
                return false;
        }
        for (const QChar c : inner.mid(dot + 1)) {
            if (!unreserved(c.unicode()) && !subDelimiter(c.unicode()) && c != u':')
                return false;
        }
        return true;
    }
    for (const QChar c : inner) {
        if (!hexDigit(c.unicode()) && c != u':' && c != u'.')
            return false;
    }
    const QHostAddress address(inner.toString());
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

// White space, line breaks, control and format characters, and unpaired surrogates.
bool forbiddenCharacter(char32_t c)
{
    if (QChar::isSpace(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}

// The address as typed, with the ends a paste brings along (a trailing space or line break, Unicode
// white space included) trimmed off: they are not part of any address.
QString trimmedAddress(const QString& text)
{
    const QString address = text.trimmed();
    // A bound on what is stored and sent: no issuer's address comes near it, and a longer text is a
    // paste gone wrong.
    if (address.toUtf8().size() > ActivationClient::maxEndpointBytes)
        invalidEndpoint();
    // Invisible characters let two addresses that look the same lead to different hosts, and a line
    // break could end the HTTP request line early.
    for (const char32_t c : QStringView(address).toUcs4()) {
        if (forbiddenCharacter(c))
            invalidEndpoint();
    }
    // Some parsers read a backslash as "/", which would change the host.
    if (address.contains(u'\\'))
        invalidEndpoint();
    return address;
}

// The parts of scheme "://" authority path-abempty [ "?" query ] [ "#" fragment ], the only shape an
// HTTPS endpoint can have; a reference without a scheme or without "//" is refused here.
struct Reference
{
    QStringView afterScheme; // from the "//" on
    QStringView authority;
    QStringView rest; // path, query and fragment
};

Reference splitReference(QStringView address)
{
    const qsizetype colon = address.indexOf(u':');
    const qsizetype firstDelimiter = [&] {
        for (qsizetype i = 0; i < address.size(); ++i) {
            if (address[i] == u'/' || address[i] == u'?' || address[i] == u'#')
                return i;
        }
        return qsizetype(-1);
    }();
    if (colon < 0 || (firstDelimiter >= 0 && firstDelimiter < colon))
        invalidEndpoint(); // no scheme
    const QStringView scheme = address.left(colon);
    // The code being enrolled and the device's keys travel in the request: only TLS protects them.
    if (!validScheme(scheme) || scheme.compare(u"https", Qt::CaseInsensitive) != 0)
        invalidEndpoint();
    // Without a host there is no name to check the issuer's certificate against.
    const QStringView afterScheme = address.mid(colon + 1);
    if (!afterScheme.startsWith(u"//"))
        invalidEndpoint();
    qsizetype authorityEnd = 2;
    while (authorityEnd < afterScheme.size() && afterScheme[authorityEnd] != u'/' &&
           afterScheme[authorityEnd] != u'?' && afterScheme[authorityEnd] != u'#')
        ++authorityEnd;
    return Reference{afterScheme, afterScheme.mid(2, authorityEnd - 2), afterScheme.mid(authorityEnd)};
}

// A port, if given, from 1 to 65535: nothing else can be connected to. Leading zeros are allowed,
// as RFC 3986 allows them; an empty port ("host:") is no port (RFC 3986 section 3.2.3).
void checkPort(QStringView port)
{
    if (port.isEmpty())
        return;
    for (const QChar c : port) {
        if (!digit(c.unicode()))
            invalidEndpoint();
    }
    qsizetype zeros = 0;
    while (zeros < port.size() - 1 && port[zeros] == u'0')
        ++zeros;
    const QStringView significant = port.mid(zeros);
    bool ok = false;
    const uint value = significant.size() <= 5 ? significant.toUInt(&ok) : 0;
    if (!ok || value < 1 || value > 65535)
        invalidEndpoint();
}

// The host (an IP literal in brackets or a registered name) and the port of an authority.
void checkAuthority(QStringView authority)
{
    // A user part shows one name while the connection goes elsewhere ("https://issuer@elsewhere"),
    // and no endpoint needs credentials in its address. Any "@" is refused, one right after "//"
    // included.
    if (authority.contains(u'@'))
        invalidEndpoint();
    QStringView host = authority;
    std::optional<QStringView> port;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0 || !validIPLiteral(authority.mid(1, close - 1)))
            invalidEndpoint();
        host = authority.left(close + 1);
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                invalidEndpoint();
            port = after.mid(1);
        }
    } else {
        const qsizetype portColon = authority.lastIndexOf(u':');
        if (portColon >= 0) {
            host = authority.left(portColon);
            port = authority.mid(portColon + 1);
        }
        if (!consistsOf(host, regNameCharacter))
            invalidEndpoint();
    }
    if (host.isEmpty())
        invalidEndpoint();
    if (port)
        checkPort(*port);
}

// The request path is the whole endpoint. A query or a fragment is dropped by one parser and kept by
// another, so what is stored would not be what is called; "?" and "#" can only start those, so none
// may appear at all. The bare host is a mistyped address: the issuer answers at its API path.
void checkPath(QStringView rest)
{
    if (rest.contains(u'?') || rest.contains(u'#'))
        invalidEndpoint();
    if (!consistsOf(rest, pathCharacter))
        invalidEndpoint();
    if (rest.isEmpty() || rest == u"/")
        invalidEndpoint();
}

} // namespace

QUrl ActivationClient::endpointURL(const QString& text)
{
    const QString address = trimmedAddress(text);
    const Reference reference = splitReference(address);
    checkAuthority(reference.authority);
    checkPath(reference.rest);
    // QUrl only rebuilds the checked text, with the scheme written "https", so that what is stored
    // is what was checked.
    QUrl url(QStringLiteral("https:") + reference.afterScheme.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        invalidEndpoint();
    return url;
}

QString ActivationClient::endpointText(const QString& text)
{
    // Fully encoded, the text holds only characters the check allows, so reading it again gives the
    // same URL.
    return endpointURL(text).toString(QUrl::FullyEncoded);
}

ActivationClient::ActivationClient(const QUrl& endpoint, Timings timings, QList<QSslCertificate> authorities)
    : m_endpoint(endpointURL(endpoint.toString(QUrl::FullyEncoded))), m_timings(timings),
      m_authorities(std::move(authorities))
{}

bool ActivationClient::validCode(const QString& text)
{
    return digits(text, codeDigits);
}

bool ActivationClient::validIssuerKey(const QString& text)
{
    return validPublicKey(text);
}
