// The endpoint address check, the code and key checks, and the constructor.
#include "common/Failure.h"
#include "enrolment/ActivationClient.h"

#include <QTest>

namespace {

// The text's endpoint, or "invalid" when the check refuses it.
QString checked(const QString& text)
{
    try {
        return ActivationClient::endpointURL(text).toString(QUrl::FullyEncoded);
    } catch (const Failure<ActivationError>& failure) {
        return failure.error == ActivationError::invalidEndpoint ? QStringLiteral("invalid")
                                                                 : QStringLiteral("wrong error");
    }
}

const QString invalid = QStringLiteral("invalid");
const QString plain = QStringLiteral("https://issuer.example/v1/activate");

// "https://issuer.example/" followed by a path that makes the whole `bytes` long.
QString addressOfLength(qsizetype bytes)
{
    const QString start = QStringLiteral("https://issuer.example/");
    return start + QString(bytes - start.size(), u'a');
}

} // namespace

class TestActivationEndpoint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endpointURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain address") << plain << plain;
        QTest::newRow("spaces and line breaks around are trimmed")
            << QStringLiteral(" \t\r\n") + plain + QStringLiteral(" \n") << plain;
        QTest::newRow("unicode spaces around are trimmed")
            << QStringLiteral("\u00A0\u2028") + plain + QStringLiteral("\u3000\u0085") << plain;
        QTest::newRow("space inside the path")
            << QStringLiteral("https://issuer.example/v1/ activate") << invalid;
        QTest::newRow("tab inside") << QStringLiteral("https://issuer.example/v1\t/activate") << invalid;
        QTest::newRow("line break inside")
            << QStringLiteral("https://issuer.example/v1\n/activate") << invalid;
        QTest::newRow("line separator inside")
            << QStringLiteral("https://issuer.example/v1\u2028x") << invalid;
        QTest::newRow("no-break space inside")
            << QStringLiteral("https://issuer.example/v1\u00A0x") << invalid;
        QTest::newRow("control character inside")
            << QStringLiteral("https://issuer.example/v1\u0001") << invalid;
        QTest::newRow("delete character inside")
            << QStringLiteral("https://issuer.example/v1\u007F") << invalid;
        QTest::newRow("zero-width space inside")
            << QStringLiteral("https://issuer.example/v1\u200B") << invalid;
        QTest::newRow("backslash in the path")
            << QStringLiteral("https://issuer.example/v1\\activate") << invalid;
        QTest::newRow("backslash before the host's end")
            << QStringLiteral("https://attacker.example\\@issuer.example/v1") << invalid;

        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://issuer.example/v1/activate") << plain;
        QTest::newRow("scheme in mixed case")
            << QStringLiteral("hTtPs://issuer.example/v1/activate") << plain;
        QTest::newRow("http") << QStringLiteral("http://issuer.example/v1/activate") << invalid;
        QTest::newRow("https with a suffix") << QStringLiteral("httpsx://issuer.example/v1") << invalid;
        QTest::newRow("no scheme") << QStringLiteral("issuer.example/v1/activate") << invalid;
        QTest::newRow("scheme-relative") << QStringLiteral("//issuer.example/v1/activate") << invalid;
        QTest::newRow("colon before the scheme's end")
            << QStringLiteral(":https://issuer.example/v1") << invalid;

        QTest::newRow("no authority") << QStringLiteral("https:issuer.example/v1") << invalid;
        QTest::newRow("one slash") << QStringLiteral("https:/issuer.example/v1") << invalid;
        QTest::newRow("empty host") << QStringLiteral("https:///v1/activate") << invalid;
        QTest::newRow("empty host with a port") << QStringLiteral("https://:8443/v1/activate") << invalid;
        QTest::newRow("user part") << QStringLiteral("https://user@issuer.example/v1") << invalid;
        QTest::newRow("user and password")
            << QStringLiteral("https://user:secret@issuer.example/v1") << invalid;
        QTest::newRow("empty user part") << QStringLiteral("https://@issuer.example/v1") << invalid;
        QTest::newRow("empty user part with colon")
            << QStringLiteral("https://:@issuer.example/v1") << invalid;
        QTest::newRow("at sign in the path passes") << QStringLiteral("https://issuer.example/v1/@me")
                                                    << QStringLiteral("https://issuer.example/v1/@me");

        QTest::newRow("query") << QStringLiteral("https://issuer.example/v1?code=1") << invalid;
        QTest::newRow("bare question mark") << QStringLiteral("https://issuer.example/v1?") << invalid;
        QTest::newRow("fragment") << QStringLiteral("https://issuer.example/v1#top") << invalid;
        QTest::newRow("bare hash") << QStringLiteral("https://issuer.example/v1#") << invalid;
        QTest::newRow("bare question mark without a path")
            << QStringLiteral("https://issuer.example?") << invalid;

        QTest::newRow("empty path") << QStringLiteral("https://issuer.example") << invalid;
        QTest::newRow("root path") << QStringLiteral("https://issuer.example/") << invalid;
        QTest::newRow("empty path with a port") << QStringLiteral("https://issuer.example:8443") << invalid;
        QTest::newRow("root path with a port") << QStringLiteral("https://issuer.example:8443/") << invalid;
        QTest::newRow("double slash path passes")
            << QStringLiteral("https://issuer.example//") << QStringLiteral("https://issuer.example//");
        QTest::newRow("dot segments are kept") << QStringLiteral("https://issuer.example/a/../v1")
                                               << QStringLiteral("https://issuer.example/a/../v1");

        QTest::newRow("port 0") << QStringLiteral("https://issuer.example:0/v1") << invalid;
        QTest::newRow("port 1") << QStringLiteral("https://issuer.example:1/v1")
                                << QStringLiteral("https://issuer.example:1/v1");
        QTest::newRow("port 65535") << QStringLiteral("https://issuer.example:65535/v1")
                                    << QStringLiteral("https://issuer.example:65535/v1");
        QTest::newRow("port 65536") << QStringLiteral("https://issuer.example:65536/v1") << invalid;
        QTest::newRow("port past 64 bits")
            << QStringLiteral("https://issuer.example:18446744073709551617/v1") << invalid;
        QTest::newRow("port with a letter") << QStringLiteral("https://issuer.example:84a3/v1") << invalid;
        QTest::newRow("negative port") << QStringLiteral("https://issuer.example:-1/v1") << invalid;

        QTest::newRow("IPv4 loopback with port") << QStringLiteral("https://127.0.0.1:8443/v1/activate")
                                                 << QStringLiteral("https://127.0.0.1:8443/v1/activate");
        QTest::newRow("IPv6 loopback with port") << QStringLiteral("https://[::1]:8443/v1/activate")
                                                 << QStringLiteral("https://[::1]:8443/v1/activate");
        QTest::newRow("IPv6 not hexadecimal") << QStringLiteral("https://[::g]/v1") << invalid;
        QTest::newRow("IPv6 unclosed") << QStringLiteral("https://[::1/v1") << invalid;
        QTest::newRow("IPv6 unbracketed") << QStringLiteral("https://::1/v1") << invalid;
        QTest::newRow("garbage after the IPv6 bracket") << QStringLiteral("https://[::1]x/v1") << invalid;

        QTest::newRow("escaped path passes") << QStringLiteral("https://issuer.example/v1/%C3%A7")
                                             << QStringLiteral("https://issuer.example/v1/%C3%A7");
        QTest::newRow("broken escape") << QStringLiteral("https://issuer.example/v1/%zz") << invalid;
        QTest::newRow("cut escape") << QStringLiteral("https://issuer.example/v1/%4") << invalid;
        QTest::newRow("non-ASCII path") << QStringLiteral("https://issuer.example/etkinleştir") << invalid;
        QTest::newRow("non-ASCII host") << QStringLiteral("https://bücher.example/v1") << invalid;
        for (const char* character : {"|", "{", "}", "^", "`", "\"", "<", ">", "[", "]"}) {
            const QString text = QStringLiteral("https://issuer.example/v1") + QString::fromLatin1(character);
            QTest::addRow("%s in the path", character) << text << invalid;
        }
        QTest::newRow("sub-delimiters in the path pass")
            << QStringLiteral("https://issuer.example/v1;x=1,a!$&'()*+")
            << QStringLiteral("https://issuer.example/v1;x=1,a!$&'()*+");

        QTest::newRow("2048 bytes pass") << addressOfLength(2048) << addressOfLength(2048);
        QTest::newRow("2048 bytes after trimming pass")
            << QStringLiteral("  ") + addressOfLength(2048) + QStringLiteral("\n") << addressOfLength(2048);
        QTest::newRow("2049 bytes fail") << addressOfLength(2049) << invalid;

        QTest::newRow("empty") << QString() << invalid;
        QTest::newRow("only white space") << QStringLiteral(" \n ") << invalid;
    }

    void endpointURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(checked(text), expected);
    }

    // What is kept of an accepted address passes the same check at the next start and means the same
    // URL; before, "%20" was kept as a space and "%C3%A9" as "é", and the next start refused both.
    void keptTextReadsBackAsItWasChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("escaped slash") << QStringLiteral("https://issuer.example/a%2Fb")
                                       << QStringLiteral("https://issuer.example/a%2Fb");
        QTest::newRow("escaped slash in lower case") << QStringLiteral("https://issuer.example/a%2fb")
                                                     << QStringLiteral("https://issuer.example/a%2Fb");
        QTest::newRow("escaped space") << QStringLiteral("https://issuer.example/a%20b")
                                       << QStringLiteral("https://issuer.example/a%20b");
        QTest::newRow("escaped UTF-8 letter") << QStringLiteral("https://issuer.example/%C3%A9t%C3%A9")
                                              << QStringLiteral("https://issuer.example/%C3%A9t%C3%A9");
        QTest::newRow("escaped percent sign")
            << QStringLiteral("https://issuer.example/%25") << QStringLiteral("https://issuer.example/%25");
        QTest::newRow("escaped unreserved letter")
            << QStringLiteral("https://issuer.example/a%41") << QStringLiteral("https://issuer.example/aA");
        QTest::newRow("escaped control character") << QStringLiteral("https://issuer.example/a%00%0A")
                                                   << QStringLiteral("https://issuer.example/a%00%0A");
        QTest::newRow("upper-case scheme and host, white space around")
            << QStringLiteral(" HTTPS://ISSUER.example:8443/v1\n")
            << QStringLiteral("https://issuer.example:8443/v1");
    }

    void keptTextReadsBackAsItWasChecked()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QCOMPARE(ActivationClient::endpointText(text), kept);
        QCOMPARE(ActivationClient::endpointText(kept), kept);
        QCOMPARE(ActivationClient::endpointURL(kept), ActivationClient::endpointURL(text));
    }

    // The constructor checks again what it is given and keeps the normalised address.
    void constructor()
    {
        const ActivationClient client(QUrl(QStringLiteral("HTTPS://issuer.example:8443/v1/activate")));
        QCOMPARE(client.endpoint().toString(QUrl::FullyEncoded),
                 QStringLiteral("https://issuer.example:8443/v1/activate"));

        for (const auto& url : {QUrl(), QUrl(QStringLiteral("http://issuer.example/v1")),
                                QUrl(QStringLiteral("https://issuer.example/")),
                                QUrl(QStringLiteral("https://issuer.example/v1?x"))}) {
            try {
                ActivationClient refused(url);
                QFAIL(qPrintable(QStringLiteral("accepted ") + url.toString()));
            } catch (const Failure<ActivationError>& failure) {
                QCOMPARE(failure.error, ActivationError::invalidEndpoint);
            }
        }
    }

    void validCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("12 digits") << QStringLiteral("012345678901") << true;
        QTest::newRow("11 digits") << QStringLiteral("01234567890") << false;
        QTest::newRow("13 digits") << QStringLiteral("0123456789012") << false;
        QTest::newRow("12 Arabic-Indic digits") << QStringLiteral("٠١٢٣٤٥٦٧٨٩٠١") << false;
        QTest::newRow("12 fullwidth digits") << QStringLiteral("０１２３４５６７８９０１") << false;
        QTest::newRow("space around") << QStringLiteral(" 012345678901") << false;
        QTest::newRow("grouped") << QStringLiteral("0123 4567 89") << false;
    }

    void validCode()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(ActivationClient::validCode(text), valid);
    }

    void validIssuerKey_data()
    {
        const QString key = QStringLiteral("V63lwaAqIdryPsrBj4YrH9bRf--wQ_Ror0LsLZWQrpg");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("canonical") << key << true;
        QTest::newRow("padded") << key + QStringLiteral("=") << false;
        QTest::newRow("standard alphabet") << QString(key).replace(u'-', u'+') << false;
        QTest::newRow("non-zero unused bits") << key.left(42) + QStringLiteral("h") << false;
        QTest::newRow("42 characters") << key.left(42) << false;
        QTest::newRow("space after") << key + QStringLiteral(" ") << false;
    }

    void validIssuerKey()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(ActivationClient::validIssuerKey(text), valid);
    }

    // The first message's apostrophe is a typographic one, easily lost to an editor.
    void invalidEndpointMessage()
    {
        const QString text = message(ActivationError::invalidEndpoint);
        QVERIFY(text.contains(QChar(0x2019)));
        QVERIFY(!text.contains(u'\''));
        QCOMPARE(text, QStringLiteral("Etkinleştirme API\u2019sinin tam HTTPS adresini girin."));
    }
};

QTEST_GUILESS_MAIN(TestActivationEndpoint)
#include "tst_activation_endpoint.moc"
