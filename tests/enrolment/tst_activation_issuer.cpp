// An enrolment against the reference issuer (tools/issuer) over TLS. The issuer's throwaway
// authority is trusted the way a demo or private deployment trusts it, through SSL_CERT_FILE.
#include "Outcome.h"
#include "TestProcess.h"

#include "crypto/Base64Url.h"
#include "crypto/PrivateIdentity.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The issuer process started in initTestCase is shared by every slot. Each slot mints its own
// codes and creates fresh identities, so no slot relies on a code or key another slot used.
class TestActivationIssuer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The running issuer. Resetting it in cleanupTestCase destroys the process object.
    std::unique_ptr<test::TestProcess> m_issuer;
    // The issuer key reported at start-up. Every attestation check verifies against it.
    QString m_issuerKey;
    QString m_hostPort;

    QString issuerScript() const { return QStringLiteral(QUORVEL_SOURCE_DIR "/tools/issuer/issuer.mjs"); }

    // Runs the script's mint command with the same --data directory the served issuer uses, and
    // keeps the text after each "code: " prefix. For example, "code: 123456789012" yields
    // "123456789012".
    QStringList mint(int count)
    {
        int exitCode = -1;
        const auto lines = test::TestProcess::run(
            test::TestProcess::node(),
            {issuerScript(), QStringLiteral("mint"), QStringLiteral("--data"),
             m_dir.filePath(QStringLiteral("issuer")), QStringLiteral("--count"), QString::number(count)},
            &exitCode);
        QStringList codes;
        for (const auto& line : lines) {
            if (line.startsWith(QStringLiteral("code: ")))
                codes.append(line.mid(6));
        }
        // If the exit code is non-zero, no codes are returned, even ones already printed. The
        // caller's size check then fails instead of using codes from a failed run.
        return exitCode == 0 ? codes : QStringList{};
    }

    // Builds a new client for each call. The path can be changed so a slot can point at an
    // endpoint the issuer does not serve.
    ActivationClient client(const QString& path = QStringLiteral("/v1/activate")) const
    {
        Timings timings;
        // Allows 5 s without progress and 10 s in total, so a stalled issuer fails the test rather
        // than hanging it.
        timings.httpsInactivity = 5000ms;
        timings.httpsTotal = 10000ms;
        return ActivationClient(QUrl(QStringLiteral("https://") + m_hostPort + path), timings);
    }

private Q_SLOTS:
    // Order matters here: build the test authority, point SSL_CERT_FILE at it before any
    // enrolment, then start the issuer with the server certificate that authority issued.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(!test::TestProcess::node().isEmpty(), "node is needed (scripts/setup installs it)");
        int exitCode = -1;
        const auto files =
            test::TestProcess::run(QStringLiteral(QUORVEL_SOURCE_DIR "/tools/issuer/make-test-ca"),
                                   {m_dir.filePath(QStringLiteral("ca"))}, &exitCode);
        QCOMPARE(exitCode, 0);
        // Read once, at the first enrolment of the process: set before any.
        qputenv("SSL_CERT_FILE", test::field(files, QStringLiteral("ca")).toLocal8Bit());

        m_issuer = std::make_unique<test::TestProcess>(
            test::TestProcess::node(),
            QStringList{issuerScript(), QStringLiteral("serve"), QStringLiteral("--data"),
                        m_dir.filePath(QStringLiteral("issuer")), QStringLiteral("--cert"),
                        test::field(files, QStringLiteral("server")), QStringLiteral("--key"),
                        test::field(files, QStringLiteral("server-key")), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0")});
        QVERIFY(m_issuer->started());
        // The key and address are checked here, so a bad start fails once in setup rather than in
        // every slot.
        m_issuerKey = m_issuer->take(QStringLiteral("issuer-key: "));
        m_hostPort = m_issuer->take(QStringLiteral("listening: "));
        QVERIFY(ActivationClient::validIssuerKey(m_issuerKey));
        QVERIFY(!m_hostPort.isEmpty());
    }

    void cleanupTestCase() { m_issuer.reset(); }

    // The receipt's attestation verifies under the printed key, for exactly these keys; the code
    // is then used up.
    void enrolOnce()
    {
        const auto codes = mint(1);
        QCOMPARE(codes.size(), 1);
        const auto identity = PrivateIdentity::create();
        const QString encryptionKey = base64URLString(identity.encryptionPublicKey());
        const QString signingKey = base64URLString(identity.signingPublicKey());

        // The code is fresh, so the first activation must produce a receipt.
        const auto first = test::outcome(client().activate(codes.first(), encryptionKey, signingKey));
        QCOMPARE(first.word, QStringLiteral("receipt"));
        const auto& receipt = *first.receipt;
        QVERIFY(ActivationClient::verify(receipt.attestation, receipt.mailCode, encryptionKey, signingKey,
                                         m_issuerKey));
        // Swapping the two keys must fail verification. This shows the attestation ties each key
        // to its role, not just to the pair.
        QVERIFY(!ActivationClient::verify(receipt.attestation, receipt.mailCode, signingKey, encryptionKey,
                                          m_issuerKey));

        // The same code and the same keys still get codeRejected, because a code works only once.
        const auto again = test::outcome(client().activate(codes.first(), encryptionKey, signingKey));
        QCOMPARE(again.word, QStringLiteral("codeRejected"));
    }

    // Each enrolment gets its own mail code.
    void mailCodesAreDistinct()
    {
        // Two codes, each used with a separate identity.
        const auto codes = mint(2);
        QCOMPARE(codes.size(), 2);
        QStringList mailCodes;
        for (const auto& code : codes) {
            const auto identity = PrivateIdentity::create();
            const auto result =
                test::outcome(client().activate(code, base64URLString(identity.encryptionPublicKey()),
                                                base64URLString(identity.signingPublicKey())));
            QCOMPARE(result.word, QStringLiteral("receipt"));
            mailCodes.append(result.receipt->mailCode);
        }
        // Only two codes were minted, so comparing the first with the last covers the only pair.
        QVERIFY(mailCodes.first() != mailCodes.last());
    }

    // A code the issuer never minted is rejected. The same request sent to a path the issuer does
    // not serve gives endpointUnavailable instead.
    void unknownCodeAndPath()
    {
        const auto identity = PrivateIdentity::create();
        const QString encryptionKey = base64URLString(identity.encryptionPublicKey());
        const QString signingKey = base64URLString(identity.signingPublicKey());
        QCOMPARE(
            test::outcome(client().activate(QStringLiteral("000000000000"), encryptionKey, signingKey)).word,
            QStringLiteral("codeRejected"));
        QCOMPARE(test::outcome(client(QStringLiteral("/v2/activate"))
                                   .activate(QStringLiteral("000000000000"), encryptionKey, signingKey))
                     .word,
                 QStringLiteral("endpointUnavailable"));
    }
};

QTEST_GUILESS_MAIN(TestActivationIssuer)
#include "tst_activation_issuer.moc"
