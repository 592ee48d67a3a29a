// Identities, peers and fingerprints.
#include "crypto/PrivateCrypto.h"
#include "crypto/PrivateIdentity.h"
#include "crypto/PrivatePeer.h"

#include "common/Failure.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

class TestIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publicKeysAre32Bytes()
    {
        const auto identity = PrivateIdentity::create();
        QCOMPARE(identity.encryptionPublicKey().size(), 32);
        QCOMPARE(identity.signingPublicKey().size(), 32);
        QVERIFY(identity.encryptionPublicKey() != identity.signingPublicKey());
    }

    void jsonRoundTripKeepsKeysAndFingerprint()
    {
        const auto identity = PrivateIdentity::create();
        const QJsonObject json = identity.toJson();
        QCOMPARE(json.size(), 2);
        QCOMPARE(json.value(QLatin1String("encryptionKey")).toString().size(), 44);
        QVERIFY(json.value(QLatin1String("signingKey")).toString().endsWith(QLatin1Char('=')));
        const auto back = PrivateIdentity::fromJson(json);
        QVERIFY(back == identity);
        QVERIFY(!(back == PrivateIdentity::create()));
        QCOMPARE(back.encryptionPublicKey(), identity.encryptionPublicKey());
        QCOMPARE(back.signingPublicKey(), identity.signingPublicKey());
        QCOMPARE(fingerprint(back.peer(QStringLiteral("r"))), fingerprint(identity.peer(QStringLiteral("r"))));
    }

    void fingerprintHasItsFixedForm()
    {
        const auto peer = PrivateIdentity::create().peer(QStringLiteral("route"));
        static const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}( [0-9A-F]{8}){7}$"));
        QVERIFY(form.match(fingerprint(peer)).hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
