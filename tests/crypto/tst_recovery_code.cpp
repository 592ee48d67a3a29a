// The recovery code: its printed form, the checks that catch a mistyped group before any key
// derivation, the tolerant reading of typed text, and the key derivation's wiring.
#include "crypto/RecoveryCode.h"

#include <QSet>
#include <QTest>

namespace {

// The 28 random bytes run byte i = i × 7 + 3, truncated to a char, so every byte differs from its
// neighbours and the output is reproducible.
QByteArray counting()
{
    QByteArray random(RecoveryCode::groupCount * RecoveryCode::randomPerGroup, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char(i * 7 + 3);
    return random;
}

QString withSymbol(const QString& text, int index, QChar symbol)
{
    QString changed = text;
    changed[index] = symbol;
    return changed;
}

// The index in the printed text of symbol `position` of group `group`.
int textIndex(int group, int position)
{
    // Each group is followed by one separator, so group g starts at g × (groupLength + 1). With
    // the printed groups of five, group 1 position 2 is index 8.
    return group * (RecoveryCode::groupLength + 1) + position;
}

} // namespace

Q_DECLARE_METATYPE(RecoveryCodeReading::Problem)

class TestRecoveryCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printedFormIsFixed_data()
    {
        QTest::addColumn<QByteArray>("random");
        QTest::addColumn<QString>("text");
        // The symbols are the key derivation's password: recovery files made by earlier versions
        // open only while these stay the same.
        QTest::newRow("all zero") << QByteArray(28, '\0')
                                  << QStringLiteral("0000B-0000P-0000X-00009-00002-0000Z-0000M");
        QTest::newRow("counting") << counting()
                                  << QStringLiteral("3AHRZ-Z6DMA-V29GS-QY5CA-KT18S-FPX4C-BJS0Z");
        // 28 bytes of 0xe0 print the same text as 28 zero bytes, so the top three bits of each
        // byte never reach the symbols.
        QTest::newRow("high bits ignored")
            << QByteArray(28, '\xe0') << QStringLiteral("0000B-0000P-0000X-00009-00002-0000Z-0000M");
    }

    void printedFormIsFixed()
    {
        QFETCH(QByteArray, random);
        QFETCH(QString, text);
        const RecoveryCode code = RecoveryCode::fromRandom(random);
        QCOMPARE(code.text(), text);
        // symbols() is the printed text without its hyphens, as Latin-1 bytes.
        QCOMPARE(code.symbols(), text.remove(QLatin1Char('-')).toLatin1());
    }

    // Fifty generated codes must each read back with no problem and be pairwise distinct.
    // entropyBits is checked to be at least 128.
    void generatedCodesReadBackAndDiffer()
    {
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const RecoveryCode code = RecoveryCode::generate();
            const RecoveryCodeReading reading = readRecoveryCode(code.text());
            QCOMPARE(reading.problem, RecoveryCodeReading::Problem::none);
            QVERIFY(reading.code == code);
            seen.insert(code.text());
        }
        QCOMPARE(seen.size(), 50);
        QVERIFY(RecoveryCode::entropyBits >= 128);
    }

    // Exactly 28 bytes are accepted, and one byte fewer or more throws PlatformError.
    void wrongRandomLengthIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(PlatformError, RecoveryCode::fromRandom(QByteArray(27, 'a')));
        QVERIFY_THROWS_EXCEPTION(PlatformError, RecoveryCode::fromRandom(QByteArray(29, 'a')));
    }

    // Every way of getting one symbol of one group wrong, in every group of two different codes.
    void everySingleSymbolTypoIsCaughtInItsGroup()
    {
        // Every alphabet symbol other than the current one is tried at every position. The reading
        // must name mistypedGroup at that exact group, so the check of each group catches any
        // single substitution within it.
        for (const QByteArray& random : {counting(), QByteArray(28, '\0')}) {
            const QString text = RecoveryCode::fromRandom(random).text();
            for (int group = 0; group < RecoveryCode::groupCount; ++group) {
                for (int position = 0; position < RecoveryCode::groupLength; ++position) {
                    const int index = textIndex(group, position);
                    for (const char symbol : QByteArrayView(RecoveryCode::alphabet)) {
                        if (QLatin1Char(symbol) == text[index])
                            continue;
                        const RecoveryCodeReading reading =
                            readRecoveryCode(withSymbol(text, index, QLatin1Char(symbol)));
                        if (reading.problem != RecoveryCodeReading::Problem::mistypedGroup ||
                            reading.group != group)
                            QFAIL(qPrintable(QStringLiteral("%1 at group %2 position %3 went unnoticed")
                                                 .arg(QLatin1Char(symbol))
                                                 .arg(group)
                                                 .arg(position)));
                    }
                }
            }
        }
    }

    void swappedNeighboursAreCaught()
    {
        const QString text = RecoveryCode::fromRandom(counting()).text();
        for (int group = 0; group < RecoveryCode::groupCount; ++group) {
            for (int position = 0; position + 1 < RecoveryCode::groupLength; ++position) {
                const int index = textIndex(group, position);
                QString swapped = text;
                std::swap(swapped[index], swapped[index + 1]);
                // Swapping two equal neighbours leaves the text unchanged, so there is nothing to
                // catch in that case.
                if (swapped == text)
                    continue;
                const RecoveryCodeReading reading = readRecoveryCode(swapped);
                QCOMPARE(reading.problem, RecoveryCodeReading::Problem::mistypedGroup);
                QCOMPARE(reading.group, group);
            }
        }
    }

    // Groups are valid only in their own place: one typed twice, skipped or moved is caught.
    void groupInTheWrongPlaceIsCaught()
    {
        const RecoveryCode code = RecoveryCode::fromRandom(counting());
        QStringList groups;
        for (int group = 0; group < RecoveryCode::groupCount; ++group)
            groups.append(code.group(group));
        QStringList moved = groups;
        // Swapping groups 2 and 3 is reported at group 2, the first group out of place. A copy of
        // group 3 placed in slot 4 is reported at 4, so each group's check depends on its
        // position.
        moved.swapItemsAt(2, 3);
        QCOMPARE(readRecoveryCode(moved.join(QLatin1Char('-'))).problem,
                 RecoveryCodeReading::Problem::mistypedGroup);
        QCOMPARE(readRecoveryCode(moved.join(QLatin1Char('-'))).group, 2);
        QStringList repeated = groups;
        repeated[4] = groups[3];
        QCOMPARE(readRecoveryCode(repeated.join(QLatin1Char('-'))).group, 4);
    }

    void typedFormsAreRead_data()
    {
        QTest::addColumn<QString>("typed");
        const QString text =
            RecoveryCode::fromRandom(counting()).text(); // 3AHRZ-Z6DMA-V29GS-QY5CA-KT18S-FPX4C-BJS0Z
        QTest::newRow("printed") << text;
        QTest::newRow("lower case") << text.toLower();
        QTest::newRow("spaces for hyphens") << QString(text).replace(QLatin1Char('-'), QLatin1Char(' '));
        QTest::newRow("no separators") << QString(text).remove(QLatin1Char('-'));
        // Separators may fall inside groups, and there is surrounding whitespace and a trailing
        // newline, yet the symbols still read as the same code.
        QTest::newRow("separators anywhere, padded")
            << QStringLiteral("  3A HR-ZZ6D MAV29 GSQY-5CAKT 18SFP X4CBJ S0Z\n");
        // U+2013 is the en dash that text editors often put in place of a hyphen.
        QTest::newRow("dashes from a word processor")
            << QString(text).replace(QLatin1Char('-'), QChar(0x2013));
        // The final 0 is typed as the letter O.
        QTest::newRow("O for zero") << QStringLiteral("3AHRZ-Z6DMA-V29GS-QY5CA-KT18S-FPX4C-BJSOZ");
        QTest::newRow("lower case with the digit one")
            << QStringLiteral("3ahrz-z6dma-v29gs-qy5ca-kt18s-fpx4c-bjs0z");
    }

    void typedFormsAreRead()
    {
        QFETCH(QString, typed);
        const RecoveryCodeReading reading = readRecoveryCode(typed);
        QCOMPARE(reading.problem, RecoveryCodeReading::Problem::none);
        QCOMPARE(reading.code->text(), RecoveryCode::fromRandom(counting()).text());
    }

    // The code made from bytes of 0x01 contains a 1. Replacing it with I, i, l, L, dotless ı
    // (U+0131) or dotted İ (U+0130) must each read back as the same code.
    void lookAlikesReadAsOne()
    {
        // A code with a 1 in it, typed with each look-alike.
        const QString text = RecoveryCode::fromRandom(QByteArray(28, '\x01')).text();
        QVERIFY(text.contains(QLatin1Char('1')));
        for (const QChar alike :
             {QChar(u'I'), QChar(u'i'), QChar(u'l'), QChar(u'L'), QChar(0x0131), QChar(0x0130)}) {
            const RecoveryCodeReading reading =
                readRecoveryCode(QString(text).replace(QLatin1Char('1'), alike));
            QCOMPARE(reading.problem, RecoveryCodeReading::Problem::none);
            QCOMPARE(reading.code->text(), text);
        }
    }

    void faultyInputIsNamed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<RecoveryCodeReading::Problem>("problem");
        QTest::addColumn<int>("group");
        using P = RecoveryCodeReading::Problem;
        const QString text = RecoveryCode::fromRandom(counting()).text();
        // A group of -1 means the problem is not tied to any one group.
        QTest::newRow("nothing") << QString() << P::empty << -1;
        QTest::newRow("only separators") << QStringLiteral(" - - ") << P::empty << -1;
        QTest::newRow("first groups only") << text.left(17) << P::tooShort << -1;
        QTest::newRow("last symbol missing") << text.chopped(1) << P::tooShort << -1;
        QTest::newRow("one symbol more") << text + QLatin1Char('0') << P::tooLong << -1;
        // textIndex(1, 2) is index 8. U is not in the alphabet, so the reading reports an unknown
        // character rather than a mistyped group.
        QTest::newRow("U is no symbol")
            << withSymbol(text, textIndex(1, 2), QLatin1Char('U')) << P::unknownCharacter << 1;
        QTest::newRow("punctuation") << withSymbol(text, textIndex(6, 0), QLatin1Char('!'))
                                     << P::unknownCharacter << 6;
        // Changing the first symbol and keeping 12 characters leaves two complete groups and their
        // separators. The result is reported as mistypedGroup at group 0 rather than tooShort, so
        // complete groups are checked before the length.
        QTest::newRow("a typo before the end is named")
            << withSymbol(text, textIndex(0, 0), QLatin1Char('4')).left(12) << P::mistypedGroup << 0;
    }

    void faultyInputIsNamed()
    {
        QFETCH(QString, typed);
        QFETCH(RecoveryCodeReading::Problem, problem);
        QFETCH(int, group);
        const RecoveryCodeReading reading = readRecoveryCode(typed);
        QCOMPARE(reading.problem, problem);
        QCOMPARE(reading.group, group);
        // When there is a problem, no code is returned.
        QVERIFY(!reading.code);
    }

    void keyDerivationIsScrypt()
    {
        // Checked against Python's hashlib.scrypt with the same password, salt and cost.
        const RecoveryCode code = RecoveryCode::fromRandom(counting());
        const QByteArray salt = QByteArray("0123456789abcdef");
        // The salt is 16 bytes, and the alternative salt below differs only in the case of its
        // last character.
        const Secret<32> key = recoveryKey(code, salt, ScryptCost{10, 8, 1});
        QCOMPARE(key.toByteArray().toHex(),
                 QByteArray("6d24d9af3e518db12ff0759b3d77453d12fa1733caf1bdf1cd79357b20506ac8"));
        // Every input counts.
        QVERIFY(recoveryKey(code, "0123456789abcdeF", ScryptCost{10, 8, 1}).toByteArray() !=
                key.toByteArray());
        QVERIFY(recoveryKey(code, salt, ScryptCost{11, 8, 1}).toByteArray() != key.toByteArray());
        QVERIFY(recoveryKey(RecoveryCode::fromRandom(QByteArray(28, '\0')), salt, ScryptCost{10, 8, 1})
                    .toByteArray() != key.toByteArray());
        // A first cost field of 0 is refused with PlatformError instead of deriving a key.
        QVERIFY_THROWS_EXCEPTION(PlatformError, recoveryKey(code, salt, ScryptCost{0, 8, 1}));
    }
};

QTEST_GUILESS_MAIN(TestRecoveryCode)
#include "tst_recovery_code.moc"
