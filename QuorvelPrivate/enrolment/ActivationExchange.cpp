// The enrolment exchange: one POST, read as it streams, under a size cap and two time-outs.
#include "enrolment/ActivationClient.h"

#include "common/Failure.h"
#include "common/Pending.h"
#include "enrolment/ActivationSession.h"
#include "enrolment/EnrolmentLog.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace {

// Qt's own buffer of unread body bytes: a little above the cap, so that a hostile answer cannot
// make it hold more while the exchange waits to run.
constexpr qint64 replyBufferBytes = 2 * ActivationClient::maxReceiptBytes;

// Every refusal of the exchange passes here, so the log says how each one ended (never with what).
[[noreturn]] void fail(ActivationError error)
{
    qCInfo(lcEnrolment, "activation: %s", errorWord(error));
    throw Failure<ActivationError>{error};
}

QNetworkRequest activationRequest(const QUrl& endpoint, const Timings& timings, const QSslConfiguration& tls)
{
    QNetworkRequest request(endpoint);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt's transfer time-out is an inactivity time-out: it restarts with every byte.
    request.setTransferTimeout(int(timings.httpsInactivity.count()));
    request.setSslConfiguration(tls);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    // Qt asks for compressed answers by default; a small compressed body could expand behind the
    // size cap's back.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

QByteArray requestBody(const QString& code, const QString& encryptionKey, const QString& signingKey)
{
    const QJsonObject body{
        {QLatin1String("code"), code},
        {QLatin1String("encryptionKey"), encryptionKey},
        {QLatin1String("signingKey"), signingKey},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Aborts a transfer that is still running, which closes its connection, and lets the reply go
// from the event loop. (Deleting a running reply alone leaves its connection busy.)
struct ReplyDisposal
{
    void operator()(QNetworkReply* reply) const
    {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDisposal>;

// Wakes the exchange whenever its reply has news: the head, body bytes, or the end. Also notes
// whether the TLS handshake completed.
class ReplyNews
{
public:
    explicit ReplyNews(QNetworkReply* reply)
    {
        const auto wake = [this] { m_news.resolve({}); };
        QObject::connect(reply, &QNetworkReply::encrypted, &m_context, [this] { m_encrypted = true; });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_context, wake);
        QObject::connect(reply, &QNetworkReply::readyRead, &m_context, wake);
        QObject::connect(reply, &QNetworkReply::finished, &m_context, wake);
    }

    // Waits until there is news since the previous wait. The next wait is armed before the
    // caller looks at the reply, so nothing that happens while it looks is missed.
    QCoro::Task<> next(CancellationToken token)
    {
        co_await m_news.until(token);
        m_news = Pending<>{};
    }

    bool encrypted() const { return m_encrypted; }

private:
    QObject m_context; // ends the connections when the exchange ends
    Pending<> m_news;
    bool m_encrypted = false;
};

bool hasHead(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// The status first: QtNetwork reports 4xx and 5xx answers as reply errors as well.
void checkHead(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        fail(ActivationClient::responseError(status));
    // A declared length above the cap is refused before any body byte is read; so is one that is
    // not a length at all. An undeclared length passes.
    if (reply.hasRawHeader("Content-Length")) {
        bool ok = false;
        const qulonglong declared = reply.rawHeader("Content-Length").trimmed().toULongLong(&ok);
        if (!ok || declared > qulonglong(ActivationClient::maxReceiptBytes))
            fail(ActivationError::invalidResponse);
    }
}

// A transfer that ended without a usable answer. `encrypted`: the TLS handshake had completed.
ActivationError transportError(QNetworkReply::NetworkError error, bool encrypted)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        // Handshake failures and every certificate refusal (bad date, untrusted, unknown root,
        // not yet valid, and with TLS 1.2 a client certificate refused or required) arrive as
        // this one error.
        return ActivationError::secureConnection;
    case QNetworkReply::UnknownNetworkError:
        // With TLS 1.3 a server refuses or demands a client certificate only after the client's
        // side of the handshake is done, with an alert that Qt reports as this generic error.
        // Once the connection is encrypted, this error is in practice the TLS layer refusing a
        // record or passing on the server's alert; before that it is a socket failure.
        return encrypted ? ActivationError::secureConnection : ActivationError::networkUnavailable;
    default:
        // Time-outs, unknown host, refused, closed or reset connections, no network. Qt also
        // reports an answer it cannot read as HTTP as a closed connection.
        return ActivationError::networkUnavailable;
    }
}

// The whole exchange has its own limit; Qt's time-out only covers silence. `timedOut` turns true
// when the deadline aborts the reply.
void armDeadline(QTimer& deadline, QNetworkReply* reply, bool& timedOut, std::chrono::milliseconds total)
{
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &deadline, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(total);
}

// The transfer's own failures, classified, with the time they took.
[[noreturn]] void failTransfer(QNetworkReply::NetworkError error, bool encrypted, bool timedOut,
                               bool cancelled, qint64 elapsed)
{
    if (cancelled) {
        qCInfo(lcEnrolment, "activation: cancelled after %lld ms", elapsed);
        throw Cancelled{};
    }
    qCInfo(lcEnrolment, "activation: transfer failed after %lld ms (%s)", elapsed,
           timedOut ? "time-out" : "network");
    fail(timedOut ? ActivationError::networkUnavailable : transportError(error, encrypted));
}

} // namespace

ActivationError ActivationClient::responseError(int status)
{
    if (status >= 300 && status <= 399)
        return ActivationError::forbiddenRedirect;
    switch (status) {
    case 400:
    case 401:
    case 403:
    case 409:
    case 410:
    case 422:
        return ActivationError::codeRejected;
    case 429:
        return ActivationError::tooManyAttempts;
    case 404:
    case 405:
        return ActivationError::endpointUnavailable;
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return ActivationError::endpointUnavailable;
    return ActivationError::invalidResponse;
}

QCoro::Task<ActivationReceipt> ActivationClient::activate(QString code, QString encryptionKey,
                                                          QString signingKey, CancellationToken token) const
{
    // Nothing is sent for bad input.
    if (!validCode(code))
        fail(ActivationError::invalidCode);
    if (!validPublicKey(encryptionKey) || !validPublicKey(signingKey))
        fail(ActivationError::invalidPublicKey);
    token.throwIfCancelled();

    // POST to exactly the endpoint through the shared session. Everything taken from the
    // client is taken here, before the first wait.
    QElapsedTimer clock;
    clock.start();
    qCInfo(lcEnrolment, "activation: posting to %s", qUtf8Printable(m_endpoint.host()));
    const QNetworkRequest request =
        activationRequest(m_endpoint, m_timings, ActivationSession::tlsConfiguration(m_authorities));
    Reply reply{
        ActivationSession::shared(m_authorities).post(request, requestBody(code, encryptionKey, signingKey))};
    reply->setReadBufferSize(replyBufferBytes);
    ReplyNews news(reply.get());

    bool timedOut = false;
    QTimer deadline;
    armDeadline(deadline, reply.get(), timedOut, m_timings.httpsTotal);

    // The head, then the body as it streams, never more than the cap.
    bool headChecked = false;
    QByteArray body;
    for (;;) {
        if (!headChecked && hasHead(*reply)) {
            headChecked = true;
            checkHead(*reply);
        }
        if (reply->error() != QNetworkReply::NoError)
            break;
        if (headChecked) {
            if (reply->bytesAvailable() > maxReceiptBytes - body.size())
                fail(ActivationError::invalidResponse);
            body += reply->readAll();
        }
        if (reply->isFinished())
            break;
        co_await news.next(token);
    }

    if (reply->error() != QNetworkReply::NoError)
        failTransfer(reply->error(), news.encrypted(), timedOut, token.isCancelled(), clock.elapsed());
    if (!headChecked)
        fail(ActivationError::invalidResponse);

    // The receipt, format-checked; its signature is the caller's to check.
    auto receipt = ActivationReceipt::fromJson(body);
    if (!receipt)
        fail(ActivationError::invalidResponse);
    qCInfo(lcEnrolment, "activation: receipt in %lld ms", qint64(clock.elapsed()));
    co_return std::move(*receipt);
}
