// Text and files that come from outside (a peer's payload, the state document, the configuration
// file) are refused at decoding when they are not what they claim, never altered on the way: a text
// must be Unicode scalar values, and the configuration must be a small regular file.

#include "Samples.h"

#include "common/Failure.h"
#include "crypto/PrivatePayload.h"
#include "storage/PrivateState.h"
#include "store/StoreConfiguration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A payload as a peer would send it, with `route`, `subject` and one more member spelled as given
// (raw JSON string contents, escapes included).
QByteArray payloadJson(const char* route, const char* subject = "Konu", const char* extraName = "x")
{
    return QByteArray("{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"kind\":\"message\",\"sender\":{"
                      "\"route\":\"") +
           route +
           "\",\"encryptionKey\":\"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\","
           "\"signingKey\":\"AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\"},\"subject\":\"" +
           subject + "\",\"body\":\"G\xC3\xB6vde\",\"sentAt\":789654321.125,\"" + extraName + "\":1}";
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class UntrustedInputTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A lone surrogate from a "\ud800" escape has no UTF-8 form: kept, the sender's route would be one
    // text in memory, another on disk (U+FFFD) and a third in a content hash ("?"), and after a restart
    // the record would not match its own sender.
    void payloadWithALoneSurrogateIsRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("pair in the route is accepted") << payloadJson("r\\ud83d\\ude00") << true;
        QTest::newRow("lone high surrogate in the route") << payloadJson("r\\ud800") << false;
        QTest::newRow("lone low surrogate in the route") << payloadJson("\\udc00r") << false;
        QTest::newRow("reversed pair in the subject") << payloadJson("r", "\\udc00\\ud800") << false;
        QTest::newRow("high surrogate at the end of the subject") << payloadJson("r", "Konu\\udbff") << false;
        QTest::newRow("lone surrogate in an unknown member's name")
            << payloadJson("r", "Konu", "x\\ud800") << false;
    }

    void payloadWithALoneSurrogateIsRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        try {
            const PrivatePayload payload = PrivatePayload::fromJson(json);
            QVERIFY(accepted);
            // What is accepted survives its own encoding unchanged.
            QCOMPARE(PrivatePayload::fromJson(payload.toJson()), payload);
        } catch (const PlatformError& error) {
            QVERIFY2(!accepted, error.what());
            QCOMPARE(error.domain, PlatformError::Domain::json);
        }
    }

    // The state document's writer refuses such a text too, rather than storing U+FFFD in its place.
    void stateDocumentNeverStoresAnAlteredText()
    {
        PrivateState state = samples::grown(PrivateState::create(), 1);
        state.inbox[0].peer = samples::peer(1);
        state.inbox[0].peer->route = QStringLiteral("r") + QChar(0xD800);
        QVERIFY_THROWS_EXCEPTION(PlatformError, state.toJson());
        state.inbox[0].peer->route = QStringLiteral("r😀");
        QCOMPARE(PrivateState::fromJson(state.toJson()).inbox[0].peer->route, state.inbox[0].peer->route);
    }

    // The configuration is read from a small regular file only; a link to /dev/zero used to make the
    // application read until memory ran out, and a pipe would make it wait for ever.
    void configurationIsReadOnlyFromASmallRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("activationURL");
        const auto none = int(StoreConfiguration::Error::none);
        QTest::newRow("regular file") << "valid" << none << "https://issuer.example/v1";
        QTest::newRow("link to a regular file") << "link to valid" << none << "https://issuer.example/v1";
        QTest::newRow("largest allowed file") << "largest" << none << "https://issuer.example/v1";
        QTest::newRow("no file") << "missing" << none << "";
        QTest::newRow("link to /dev/zero")
            << "link to /dev/zero" << int(StoreConfiguration::Error::notRegularFile) << "";
        QTest::newRow("pipe") << "pipe" << int(StoreConfiguration::Error::notRegularFile) << "";
        QTest::newRow("directory") << "directory" << int(StoreConfiguration::Error::notRegularFile) << "";
        QTest::newRow("one byte too large") << "too large" << int(StoreConfiguration::Error::tooLarge) << "";
        QTest::newRow("not readable") << "unreadable" << int(StoreConfiguration::Error::unreadable) << "";
        QTest::newRow("not JSON") << "not JSON" << int(StoreConfiguration::Error::invalid) << "";
        QTest::newRow("lone surrogate in a value")
            << "surrogate" << int(StoreConfiguration::Error::invalid) << "";
    }

    void configurationIsReadOnlyFromASmallRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QFETCH(QString, activationURL);
        if (kind == QLatin1String("unreadable") && ::geteuid() == 0)
            QSKIP("root reads any file");

        QTemporaryDir root;
        const QString path = root.filePath(QLatin1String(StoreConfiguration::fileName));
        const QByteArray valid =
            "{\"QuorvelActivationURL\":\"https://issuer.example/v1\",\"QuorvelIssuerKey\":\"k\"}";
        if (kind == QLatin1String("valid") || kind == QLatin1String("unreadable")) {
            write(path, valid);
        } else if (kind == QLatin1String("link to valid")) {
            write(root.filePath(QStringLiteral("elsewhere.json")), valid);
            QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere.json")), path));
        } else if (kind == QLatin1String("largest") || kind == QLatin1String("too large")) {
            const qsizetype size =
                StoreConfiguration::maxFileBytes + (kind == QLatin1String("too large") ? 1 : 0);
            write(path, valid + QByteArray(size - valid.size(), ' '));
        } else if (kind == QLatin1String("link to /dev/zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir(root.path()).mkdir(QLatin1String(StoreConfiguration::fileName)));
        } else if (kind == QLatin1String("not JSON")) {
            write(path, "QuorvelActivationURL=https://issuer.example/v1");
        } else if (kind == QLatin1String("surrogate")) {
            write(
                path,
                "{\"QuorvelActivationURL\":\"https://issuer.example/v1\\ud800\",\"QuorvelIssuerKey\":\"k\"}");
        }
        if (kind == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));

        const StoreConfiguration read = StoreConfiguration::read(root.path());
        QCOMPARE(int(read.error), error);
        QCOMPARE(read.activationURL, activationURL);
        QCOMPARE(read.issuerKey, activationURL.isEmpty() ? QString() : QStringLiteral("k"));
    }
};

QTEST_GUILESS_MAIN(UntrustedInputTest)
#include "tst_untrusted_input.moc"
