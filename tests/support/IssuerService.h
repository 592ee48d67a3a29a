/*
 * Starts a local issuer for enrolment tests and reports whether it came up. The constructor makes
 * a throwaway certificate authority with the make-test-ca tool, then launches the issuer script
 * under Node.js with that authority's server certificate and key. It then reads the issuer's key
 * and listening address from the process's output. isReady confirms that every step succeeded
 * before a test relies on `endpoint`, `issuerKey` or `authorities`. mint runs the same script
 * separately to create activation codes against the same data directory.
 */
#pragma once

// The reference issuer (tools/issuer) over TLS on 127.0.0.1, with a throwaway authority of its own.
// Tests trust the authority explicitly (the store's `authorities` option).

#include "enrolment/TestProcess.h"

#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace test {

class IssuerService
{
public:
    IssuerService()
    {
        // The tool's exit status goes into m_setupStatus, which isReady later requires to be 0.
        const auto files = TestProcess::run(QStringLiteral(QUORVEL_SOURCE_DIR "/tools/issuer/make-test-ca"),
                                            {m_dir.filePath(QStringLiteral("ca"))}, &m_setupStatus);
        authorities = QSslCertificate::fromPath(field(files, QStringLiteral("ca")));
        // Listening on port 0 lets the system choose a free port, so the real address is known
        // only from the process's "listening: " line.
        m_process = std::make_unique<TestProcess>(
            TestProcess::node(),
            QStringList{script(), QStringLiteral("serve"), QStringLiteral("--data"), dataDirectory(),
                        QStringLiteral("--cert"), field(files, QStringLiteral("server")),
                        QStringLiteral("--key"), field(files, QStringLiteral("server-key")),
                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--rate"),
                        QStringLiteral("1000/1")});
        if (m_process->started()) {
            issuerKey = m_process->take(QStringLiteral("issuer-key: "));
            const QString hostPort = m_process->take(QStringLiteral("listening: "));
            // The endpoint stays empty if no address was reported, which makes isReady false.
            if (!hostPort.isEmpty())
                endpoint = QStringLiteral("https://") + hostPort + QStringLiteral("/v1/activate");
        }
    }

    bool isReady() const
    {
        return m_setupStatus == 0 && !issuerKey.isEmpty() && !endpoint.isEmpty() && !authorities.isEmpty();
    }

    QStringList mint(int count)
    {
        // Starting at -1 means a run that never sets the status counts as failed.
        int status = -1;
        const auto lines =
            TestProcess::run(TestProcess::node(),
                             {script(), QStringLiteral("mint"), QStringLiteral("--data"), dataDirectory(),
                              QStringLiteral("--count"), QString::number(count)},
                             &status);
        QStringList codes;
        for (const auto& line : lines) {
            // The prefix "code: " is 6 characters, so mid(6) keeps only the code itself.
            if (line.startsWith(QStringLiteral("code: ")))
                codes.append(line.mid(6));
        }
        // A nonzero exit discards every code, even ones printed before the failure.
        return status == 0 ? codes : QStringList{};
    }

    QString endpoint;
    QString issuerKey;
    QList<QSslCertificate> authorities;

private:
    static QString script() { return QStringLiteral(QUORVEL_SOURCE_DIR "/tools/issuer/issuer.mjs"); }
    QString dataDirectory() const { return m_dir.filePath(QStringLiteral("issuer")); }

    QTemporaryDir m_dir;
    int m_setupStatus = -1;
    std::unique_ptr<TestProcess> m_process;
};

} // namespace test
