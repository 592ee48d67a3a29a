// The JSON writer: its bytes are what a payload's signature covers, so they are checked exactly,
// and every text it writes must read back through Qt's reader as the same text.
#include "common/Failure.h"
#include "common/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

namespace {

// Writes one string and returns the writer's bytes. The constructor argument is the starting size,
// as the `JsonWriter out(1)` case below shows, so 8 makes most rows outgrow the buffer while
// escaping.
QByteArray stringJson(const QString& text)
{
    JsonWriter out(8);
    out.string(text);
    return out.take();
}

// Gives true only when the write throws a PlatformError of the json domain. A write that succeeds,
// or throws a PlatformError of another domain, gives false. Exceptions of any other type are not
// caught here and fail the test.
bool refusedAsJson(const auto& write)
{
    try {
        JsonWriter out;
        write(out);
    } catch (const PlatformError& error) {
        return error.domain == PlatformError::Domain::json;
    }
    return false;
}

} // namespace

class TestJsonWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesStringsExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QString() << QByteArray("\"\"");
        QTest::newRow("plain") << QStringLiteral("Merhaba") << QByteArray("\"Merhaba\"");
        QTest::newRow("quote and reverse solidus")
            << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("solidus as it is") << QStringLiteral("a/b") << QByteArray("\"a/b\"");
        QTest::newRow("line feed, return, tab") << QStringLiteral("\n\r\t") << QByteArray("\"\\n\\r\\t\"");
        QTest::newRow("backspace and form feed in lower-case hex")
            << QStringLiteral("\b\f") << QByteArray("\"\\u0008\\u000c\"");
        QTest::newRow("NUL and other controls") << QString::fromUtf16(u"\x0000\x0001\x001b\x001f", 4)
                                                << QByteArray("\"\\u0000\\u0001\\u001b\\u001f\"");
        QTest::newRow("delete unescaped") << QStringLiteral("\u007f") << QByteArray("\"\x7f\"");
        QTest::newRow("two-byte") << QStringLiteral("ğ") << QByteArray("\"\xc4\x9f\"");
        QTest::newRow("three-byte, line separator raw")
            << QStringLiteral("€\u2028") << QByteArray("\"\xe2\x82\xac\xe2\x80\xa8\"");
        QTest::newRow("surrogate pair") << QStringLiteral("😀") << QByteArray("\"\xf0\x9f\x98\x80\"");
        // The fast paths take eight and four units at a time: an escape at each place within a run.
        const QString run = QStringLiteral("abcdefghijklmnopq");
        // The 17-letter run with an insert at 0, 3, 4, 7, 8, 9, 15 and 16 puts the escape at the
        // start, at the end, and on each side of the four- and eight-unit boundaries. For example,
        // at 8 the text is abcdefgh"ijklmnopq and the json is abcdefgh\"ijklmnopq.
        for (int at : {0, 3, 4, 7, 8, 9, 15, 16}) {
            QString text = run;
            text.insert(at, QLatin1Char('"'));
            QByteArray json = run.toLatin1();
            json.insert(at, "\\\"");
            QTest::addRow("escape at %d of a run", at) << text << '"' + json + '"';
            // This overwrites the quote just inserted, so the second row has ş in the same place.
            // Its json is rebuilt from the plain run with the two UTF-8 bytes C5 9F inserted
            // there.
            text[at] = QChar(u'ş');
            json = run.toLatin1();
            json.insert(at, "\xc5\x9f");
            QTest::addRow("non-ASCII at %d of a run", at) << text << '"' + json + '"';
        }
    }

    // The bytes must match exactly. The json is then wrapped in brackets because QJsonDocument
    // reads only an array or object at the top level. Qt's reading must give back the same text.
    void writesStringsExactly()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QCOMPARE(stringJson(text), json);
        const QJsonArray back = QJsonDocument::fromJson('[' + json + ']').array();
        QCOMPARE(back.at(0).toString(), text);
    }

    // Unpaired or misordered surrogates have no UTF-8 form. The last row places one after 26
    // letters, so it is reached only after the fast paths have run.
    void refusesTextsWithoutUtf8Form_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("lone high surrogate at the end") << QString::fromUtf16(u"ab\xd800");
        QTest::newRow("lone high before a letter") << QString::fromUtf16(u"\xd800x");
        QTest::newRow("lone low surrogate") << QString::fromUtf16(u"x\xdc00");
        QTest::newRow("low before high") << QString::fromUtf16(u"\xdc00\xd800");
        QTest::newRow("lone surrogate after a long run")
            << QString::fromUtf16(u"abcdefghijklmnopqrstuvwxyz\xdbff");
    }

    // Member names go through the same check as string values, so both must refuse.
    void refusesTextsWithoutUtf8Form()
    {
        QFETCH(QString, text);
        QVERIFY(refusedAsJson([&](JsonWriter& out) { out.string(text); }));
        QVERIFY(refusedAsJson([&](JsonWriter& out) { out.key(text); }));
    }

    // Each number is written in its shortest form that reads back exactly. 4.9e-324 becomes 5e-324
    // because one digit already names the smallest subnormal. The largest double needs all 17
    // significant digits.
    void writesNumbersShortestAndExact_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("zero") << 0.0 << QByteArray("0");
        QTest::newRow("integer") << 12.0 << QByteArray("12");
        QTest::newRow("fraction") << 789654321.125 << QByteArray("789654321.125");
        QTest::newRow("negative") << -31.5 << QByteArray("-31.5");
        QTest::newRow("smallest subnormal") << 4.9e-324 << QByteArray("5e-324");
        QTest::newRow("largest") << std::numeric_limits<double>::max()
                                 << QByteArray("1.7976931348623157e+308");
    }

    // Reading the written text back through Qt must give the identical double, not just a close
    // one.
    void writesNumbersShortestAndExact()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, json);
        JsonWriter out;
        out.number(value);
        const QByteArray written = out.take();
        QCOMPARE(written, json);
        QCOMPARE(QJsonDocument::fromJson('[' + written + ']').array().at(0).toDouble(), value);
    }

    // JSON has no form for infinities or NaN, so each must be refused rather than written.
    void refusesNumbersJsonCannotHold()
    {
        for (double value :
             {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::quiet_NaN()})
            QVERIFY(refusedAsJson([&](JsonWriter& out) { out.number(value); }));
    }

    // Commas go between members and between elements, never after an opening bracket. The empty
    // object stays {}. name takes a byte literal, while key takes a QString written as UTF-8 (ç as
    // C3 A7). The uuid is written upper-case without braces. The bytes 01 02 encode as padded
    // base64 "AQI=".
    void separatesMembersAndElements()
    {
        JsonWriter out(1); // grows on every write
        out.beginObject();
        out.name("a");
        out.beginArray();
        out.boolean(true);
        out.value(QJsonValue::Null);
        out.beginObject();
        out.endObject();
        out.endArray();
        out.key(QStringLiteral("ç"));
        out.uuid(QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")));
        out.name("b");
        out.base64(QByteArray("\x01\x02", 2));
        out.endObject();
        QCOMPARE(out.take(), QByteArray(R"({"a":[true,null,{}],")"
                                        "\xc3\xa7"
                                        R"(":"0F8FAD5B-D9CB-469F-A165-70867728950E","b":"AQI="})"));
    }

    // Sealing writes the payload after the signature prefix; reuse of unchanged records copies
    // `textSince` into another place with `raw`.
    void writesAfterAPrefixAndReusesText()
    {
        // size() counts the 7-byte prefix, so offsets taken from it are positions in the whole
        // output.
        JsonWriter out = JsonWriter::after(QByteArray("prefix|"), 4);
        QCOMPARE(out.size(), 7);
        out.beginArray();
        const qsizetype before = out.size();
        out.string(QStringLiteral("x"));
        out.number(1);
        // This returns the bytes written since the offset `before`, which excludes the opening
        // bracket.
        const QByteArray kept = out.textSince(before);
        QCOMPARE(kept, QByteArray(R"("x",1)"));
        // raw appends the kept text as it is. The writer still puts a comma before it, which gives
        // "x",1,"x",1.
        out.raw(kept);
        out.endArray();
        // take() returns everything, prefix included, and leaves the writer empty.
        QCOMPARE(out.take(), QByteArray(R"(prefix|["x",1,"x",1])"));
        QCOMPARE(out.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_json_writer.moc"
