// The enrolment exchange against a local TLS test server (test-server.mjs) whose test authority
// this test trusts explicitly. The server checks every request it gets and reports one line each.
#include "Outcome.h"
#include "TestProcess.h"

#include "enrolment/ActivationSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QString code = QStringLiteral("123456789012");
const QString encryptionKey = QStringLiteral("V63lwaAqIdryPsrBj4YrH9bRf--wQ_Ror0LsLZWQrpg");
const QString signingKey = QStringLiteral("oGzeJMmGt0zJWp5R_PIKbnU5hg5paiBomqbFHi_H_kE");

// Short enough that a client waiting for something that never comes fails the case quickly.
Timings quick()
{
    Timings timings;
    timings.httpsInactivity = 4000ms;
    timings.httpsTotal = 8000ms;
    return timings;
}

} // namespace

class TestActivationExchange : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QList<QSslCertificate> m_authority;
    std::unique_ptr<test::TestProcess> m_server;
    QString m_main, m_expired, m_untrusted, m_clientCert, m_clientCertTls12, m_silent;

    QUrl url(const QString& hostPort, const QString& path) const
    {
        return QUrl(QStringLiteral("https://") + hostPort + path);
    }

    ActivationClient client(const QString& path, Timings timings = quick(),
                            const QString& hostPort = {}) const
    {
        return ActivationClient(url(hostPort.isEmpty() ? m_main : hostPort, path), timings, m_authority);
    }

    test::Outcome enrol(const ActivationClient& client, CancellationToken token = {})
    {
        return test::outcome(client.activate(code, encryptionKey, signingKey, token));
    }

    // What the server said about the request for `path`: "ok" or "fault: …".
    QString report(const QString& path) { return m_server->take(QStringLiteral("request: ") + path + u' '); }

    // The server saw the client close the connection for `path` before the answer was complete.
    bool aborted(const QString& path) { return !m_server->take(QStringLiteral("aborted: ") + path).isNull(); }

    // Every request before a sentinel request has been reported once the sentinel's report is in.
    QStringList linesUpToSentinel()
    {
        const auto sentinel = enrol(client(QStringLiteral("/receipt/valid")));
        if (sentinel.word != QStringLiteral("receipt") ||
            report(QStringLiteral("/receipt/valid")) != QStringLiteral("ok"))
            return {QStringLiteral("sentinel failed")};
        return m_server->lines();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(!test::TestProcess::node().isEmpty(), "node is needed (scripts/setup installs it)");
        const QString makeCA = QStringLiteral(QUORVEL_SOURCE_DIR "/tools/issuer/make-test-ca");
        int exitCode = -1;
        test::TestProcess::run(makeCA, {m_dir.filePath(QStringLiteral("ca")), QStringLiteral("--expired")},
                               &exitCode);
        QCOMPARE(exitCode, 0);
        test::TestProcess::run(makeCA, {m_dir.filePath(QStringLiteral("other-ca"))}, &exitCode);
        QCOMPARE(exitCode, 0);
        m_authority = QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("ca/ca.pem")), QSsl::Pem,
                                                QSslCertificate::PatternSyntax::FixedString);
        QCOMPARE(m_authority.size(), 1);

        m_server = std::make_unique<test::TestProcess>(
            test::TestProcess::node(),
            QStringList{QStringLiteral(QUORVEL_SOURCE_DIR "/tests/enrolment/test-server.mjs"),
                        QStringLiteral("--ca-dir"), m_dir.filePath(QStringLiteral("ca")),
                        QStringLiteral("--other-ca-dir"), m_dir.filePath(QStringLiteral("other-ca"))});
        QVERIFY(m_server->started());
        m_main = m_server->take(QStringLiteral("listening: "));
        m_expired = m_server->take(QStringLiteral("listening-expired: "));
        m_untrusted = m_server->take(QStringLiteral("listening-untrusted: "));
        m_clientCert = m_server->take(QStringLiteral("listening-client-cert: "));
        m_clientCertTls12 = m_server->take(QStringLiteral("listening-client-cert-tls12: "));
        m_silent = m_server->take(QStringLiteral("listening-silent: "));
        QVERIFY(!m_silent.isEmpty());
    }

    void cleanupTestCase() { m_server.reset(); }

    // No request may ever have faulted, and no redirect may ever have been followed.
    void cleanup()
    {
        for (const auto& line : m_server->lines()) {
            QVERIFY2(!line.contains(QStringLiteral("fault:")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("/followed")), qPrintable(line));
        }
    }

    void statusMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        for (int status : {300, 301, 302, 303, 304, 307, 308, 399})
            QTest::addRow("%d not followed", status) << status << QStringLiteral("forbiddenRedirect");
        for (int status : {400, 401, 403, 409, 410, 422})
            QTest::addRow("%d", status) << status << QStringLiteral("codeRejected");
        QTest::newRow("429") << 429 << QStringLiteral("tooManyAttempts");
        for (int status : {404, 405, 500, 502, 503, 599})
            QTest::addRow("%d", status) << status << QStringLiteral("endpointUnavailable");
        for (int status : {402, 406, 407, 408, 411, 418, 421, 423, 428, 430, 499, 600, 999})
            QTest::addRow("%d", status) << status << QStringLiteral("invalidResponse");
    }

    // Every answer carries a valid receipt: only the status decides.
    void statusMapping()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        const QString path = QStringLiteral("/status/%1").arg(status);
        QCOMPARE(enrol(client(path)).word, expected);
        QCOMPARE(report(path), QStringLiteral("ok"));
        // A redirect that was followed would have reached the server before the sentinel.
        for (const auto& line : linesUpToSentinel())
            QVERIFY2(!line.contains(QStringLiteral("/followed")) &&
                         !line.startsWith(QStringLiteral("sentinel")),
                     qPrintable(line));
    }

    void receipts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString receipt = QStringLiteral("receipt");
        const QString invalid = QStringLiteral("invalidResponse");
        QTest::newRow("valid receipt") << QStringLiteral("/receipt/valid") << receipt;
        QTest::newRow("extra members are ignored") << QStringLiteral("/receipt/extra") << receipt;
        QTest::newRow("empty body") << QStringLiteral("/receipt/empty") << invalid;
        QTest::newRow("204 without a body") << QStringLiteral("/status/204") << invalid;
        QTest::newRow("not JSON") << QStringLiteral("/receipt/not-json") << invalid;
        QTest::newRow("JSON array") << QStringLiteral("/receipt/array") << invalid;
        QTest::newRow("mail code of 8 digits") << QStringLiteral("/receipt/code-8") << invalid;
        QTest::newRow("mail code of 10 digits") << QStringLiteral("/receipt/code-10") << invalid;
        QTest::newRow("mail code as a number") << QStringLiteral("/receipt/code-number") << invalid;
        QTest::newRow("mail code in Arabic-Indic digits")
            << QStringLiteral("/receipt/code-arabic-digits") << invalid;
        QTest::newRow("attestation of 85 characters") << QStringLiteral("/receipt/attestation-85") << invalid;
        QTest::newRow("padded attestation") << QStringLiteral("/receipt/attestation-padded") << invalid;
        QTest::newRow("attestation with a plus sign")
            << QStringLiteral("/receipt/attestation-plus") << invalid;
        QTest::newRow("no attestation") << QStringLiteral("/receipt/missing-attestation") << invalid;
        QTest::newRow("streamed 8192 bytes are read") << QStringLiteral("/chunked/8192") << receipt;
        QTest::newRow("streamed 8193 bytes are refused") << QStringLiteral("/chunked/8193") << invalid;
        QTest::newRow("declared 8192 bytes are read") << QStringLiteral("/declared/8192") << receipt;
        QTest::newRow("declared 8193 bytes are refused") << QStringLiteral("/declared/8193") << invalid;
        QTest::newRow("broken chunked body") << QStringLiteral("/bad-chunk") << invalid;
        // Qt gives up on an answer that is not HTTP by closing the connection, which it reports
        // like any closed connection.
        QTest::newRow("not HTTP") << QStringLiteral("/not-http") << QStringLiteral("networkUnavailable");
    }

    void receipts()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const auto result = enrol(client(path));
        QCOMPARE(result.word, expected);
        if (result.receipt) {
            QCOMPARE(result.receipt->mailCode, QStringLiteral("123456789"));
            const QByteArray attestation =
                QByteArray(64, 7).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            QCOMPARE(result.receipt->attestation, QString::fromLatin1(attestation));
        }
        QCOMPARE(report(path), QStringLiteral("ok"));
    }

    // The head declares 8193 bytes and no body byte ever comes: a client that waited for the body
    // would run into its time-out (networkUnavailable) instead.
    void declaredLengthRefusedBeforeTheBody()
    {
        const QString path = QStringLiteral("/declared-head-only/8193");
        QCOMPARE(enrol(client(path)).word, QStringLiteral("invalidResponse"));
        QCOMPARE(report(path), QStringLiteral("ok"));
        QVERIFY(aborted(path));
    }

    void endlessBodyIsCutOff_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("200 past the cap") << 200 << QStringLiteral("invalidResponse");
        QTest::newRow("503 at the head") << 503 << QStringLiteral("endpointUnavailable");
    }

    // An endless body is refused (at the cap, or at once after an error status) and its transfer
    // cut off.
    void endlessBodyIsCutOff()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        const QString path = QStringLiteral("/flood/%1").arg(status);
        QCOMPARE(enrol(client(path)).word, expected);
        QCOMPARE(report(path), QStringLiteral("ok"));
        QVERIFY(aborted(path));
    }

    // After a Set-Cookie answer the server refuses any request that carries a cookie.
    void cookiesAreNeitherKeptNorSent()
    {
        QCOMPARE(enrol(client(QStringLiteral("/set-cookie/a"))).word, QStringLiteral("receipt"));
        QCOMPARE(report(QStringLiteral("/set-cookie/a")), QStringLiteral("ok"));
        QCOMPARE(enrol(client(QStringLiteral("/receipt/valid"))).word, QStringLiteral("receipt"));
        QCOMPARE(report(QStringLiteral("/receipt/valid")), QStringLiteral("ok"));
    }

    // The store drops its client once it has the task: the task must not need it any more.
    void clientMayGoOnceActivateReturned()
    {
        auto task = client(QStringLiteral("/receipt/valid")).activate(code, encryptionKey, signingKey);
        QCOMPARE(test::outcome(std::move(task)).word, QStringLiteral("receipt"));
        QCOMPARE(report(QStringLiteral("/receipt/valid")), QStringLiteral("ok"));
    }

    // A 401 challenge is the answer; no credentials follow, then or later.
    void authenticationIsNeverAnswered()
    {
        QCOMPARE(enrol(client(QStringLiteral("/challenge/a"))).word, QStringLiteral("codeRejected"));
        QCOMPARE(report(QStringLiteral("/challenge/a")), QStringLiteral("ok"));
        QCOMPARE(enrol(client(QStringLiteral("/challenge/b"))).word, QStringLiteral("codeRejected"));
        QCOMPARE(report(QStringLiteral("/challenge/b")), QStringLiteral("ok"));
    }

    void certificateFailures_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("trustTestAuthority");
        QTest::newRow("expired certificate") << QStringLiteral("expired") << true;
        QTest::newRow("certificate of an unknown authority") << QStringLiteral("untrusted") << true;
        QTest::newRow("test authority not trusted") << QStringLiteral("main") << false;
        QTest::newRow("client certificate demanded") << QStringLiteral("client-cert") << true;
        QTest::newRow("client certificate demanded in TLS 1.2")
            << QStringLiteral("client-cert-tls12") << true;
    }

    void certificateFailures()
    {
        QFETCH(QString, server);
        QFETCH(bool, trustTestAuthority);
        const QString hostPort = server == QStringLiteral("expired")             ? m_expired
                                 : server == QStringLiteral("untrusted")         ? m_untrusted
                                 : server == QStringLiteral("client-cert")       ? m_clientCert
                                 : server == QStringLiteral("client-cert-tls12") ? m_clientCertTls12
                                                                                 : m_main;
        const ActivationClient refused(url(hostPort, QStringLiteral("/receipt/valid")), quick(),
                                       trustTestAuthority ? m_authority : QList<QSslCertificate>{});
        QCOMPARE(enrol(refused).word, QStringLiteral("secureConnection"));
    }

    // A server that accepts the connection and says nothing, before TLS or after the request.
    void silenceTimesOut_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("silent before TLS") << false;
        QTest::newRow("silent after the request") << true;
    }

    void silenceTimesOut()
    {
        QFETCH(bool, tls);
        Timings timings;
        timings.httpsInactivity = 500ms;
        timings.httpsTotal = 60000ms;
        const auto silent = tls ? client(QStringLiteral("/silent/x"), timings)
                                : client(QStringLiteral("/silent/x"), timings, m_silent);
        QCOMPARE(enrol(silent).word, QStringLiteral("networkUnavailable"));
    }

    // Bytes keep coming, each well within the inactivity limit, but the whole takes too long.
    void totalTimeOut()
    {
        Timings timings;
        timings.httpsInactivity = 2000ms;
        timings.httpsTotal = 1500ms;
        // Without the overall limit the exchange would never end: a watchdog turns that into a failure.
        CancellationToken watchdog;
        QTimer::singleShot(10s, [watchdog]() mutable { watchdog.cancel(); });
        QCOMPARE(enrol(client(QStringLiteral("/trickle/100"), timings), watchdog).word,
                 QStringLiteral("networkUnavailable"));
        QVERIFY(aborted(QStringLiteral("/trickle/100")));
    }

    void connectionRefused()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        QCOMPARE(enrol(client(QStringLiteral("/v1"), quick(), hostPort)).word,
                 QStringLiteral("networkUnavailable"));
    }

    // The caller gives up while the server is silent: a cancellation, and the connection is closed.
    void cancellation()
    {
        CancellationToken token;
        QTimer::singleShot(300ms, [token]() mutable { token.cancel(); });
        QCOMPARE(enrol(client(QStringLiteral("/silent/cancelled")), token).word, QStringLiteral("cancelled"));
        QCOMPARE(report(QStringLiteral("/silent/cancelled")), QStringLiteral("ok"));
        QVERIFY(aborted(QStringLiteral("/silent/cancelled")));
    }

    void cancelledBeforehandSendsNothing()
    {
        CancellationToken token;
        token.cancel();
        QCOMPARE(enrol(client(QStringLiteral("/nothing/cancelled")), token).word,
                 QStringLiteral("cancelled"));
        for (const auto& line : linesUpToSentinel())
            QVERIFY2(!line.contains(QStringLiteral("/nothing")), qPrintable(line));
    }

    void badInputSendsNothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("encryptionKey");
        QTest::addColumn<QString>("signingKey");
        QTest::addColumn<QString>("expected");
        const QString badCode = QStringLiteral("invalidCode");
        const QString badKey = QStringLiteral("invalidPublicKey");
        QTest::newRow("11 digits") << QStringLiteral("12345678901") << encryptionKey << signingKey << badCode;
        QTest::newRow("13 digits") << QStringLiteral("1234567890123") << encryptionKey << signingKey
                                   << badCode;
        QTest::newRow("Arabic-Indic digits")
            << QStringLiteral("١٢٣٤٥٦٧٨٩٠١٢") << encryptionKey << signingKey << badCode;
        QTest::newRow("code with a space")
            << QStringLiteral("123456789012 ") << encryptionKey << signingKey << badCode;
        QTest::newRow("padded encryption key")
            << code << encryptionKey.left(42) + QStringLiteral("=") << signingKey << badKey;
        QTest::newRow("signing key with a plus sign")
            << code << encryptionKey << QString(signingKey).replace(u'_', u'+') << badKey;
        QTest::newRow("empty signing key") << code << encryptionKey << QString() << badKey;
    }

    void badInputSendsNothing()
    {
        QFETCH(QString, code);
        QFETCH(QString, encryptionKey);
        QFETCH(QString, signingKey);
        QFETCH(QString, expected);
        const auto refused = client(QStringLiteral("/nothing/input"));
        QCOMPARE(test::outcome(refused.activate(code, encryptionKey, signingKey)).word, expected);
        for (const auto& line : linesUpToSentinel())
            QVERIFY2(!line.contains(QStringLiteral("/nothing")), qPrintable(line));
    }

    // Trusting one more authority must not drop the system's roots.
    void addedAuthorityKeepsSystemRoots()
    {
        const auto system = QSslConfiguration::systemCaCertificates();
        const auto trusted = ActivationSession::tlsConfiguration(m_authority).caCertificates();
        QVERIFY(trusted.contains(m_authority.first()));
        for (const auto& root : system)
            QVERIFY(trusted.contains(root));
        QCOMPARE(ActivationSession::tlsConfiguration({}).protocol(), QSsl::TlsV1_2OrLater);
    }
};

QTEST_GUILESS_MAIN(TestActivationExchange)
#include "tst_activation_exchange.moc"
