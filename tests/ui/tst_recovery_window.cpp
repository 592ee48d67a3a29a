// The recovery screen in the real window: a vault whose key item is gone shows "Kurtarma kodunu gir"
// instead of the enrolment screen; a mistyped group is named before anything is tried, a wrong code
// is reported and the screen stays, and the right code opens the mailbox. Also the recovery code
// sheet: shown once, typed back, and only then written.
#include "WindowFixture.h"

#include "storage/PrivateVault.h"
#include "ui/EnrolmentScreen.h"
#include "ui/RecoveryCodeSheet.h"
#include "ui/RecoveryPrompt.h"
#include "ui/ViewPieces.h"
#include "ui/texts/RecoveryTexts.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

// A low scrypt cost keeps key derivation fast in tests. The store's recoveryCost is set to the
// same value in LostKeyWindow, so the file written here and the store's own attempts use the same
// cost.
constexpr ScryptCost testCost{10, 8, 1};

// Built from 28 fixed bytes, so every call yields the same code; the test can write the file with
// it and type it back later.
RecoveryCode rightCode()
{
    return RecoveryCode::fromRandom(QByteArray(28, 'r'));
}

// Runs the secret-tool command to clear the item stored under the vault's service and account
// names. The exit status is ignored, so the call returns whether or not such an item exists.
void deleteVaultKey()
{
    QProcess::execute(QStringLiteral("secret-tool"),
                      {QStringLiteral("clear"), QStringLiteral("service"), PrivateVault::service(),
                       QStringLiteral("account"), PrivateVault::account()});
}

// Saves an enrolled state with one inbox mail, writes the recovery file for rightCode, clears the
// key item, and only then creates the store and window. The store therefore starts with a vault it
// cannot open without the code. A zero backoff lets a wrong attempt be followed at once by
// another.
struct LostKeyWindow
{
    // Declared first, so it is destroyed last, after the window and the store that use files
    // inside it.
    QTemporaryDir directory;
    PrivateState state = test::enrolledState();
    std::unique_ptr<PrivateStore> store;
    std::unique_ptr<PrivateWindow> window;

    LostKeyWindow()
    {
        state.inbox.append(test::receivedMail(QStringLiteral("Merhaba"), QStringLiteral("Gövde")));
        PrivateVault(directory.path()).save(state);
        PrivateVault(directory.path()).writeRecoveryFile(rightCode(), testCost);
        deleteVaultKey();
        PrivateStore::Options options;
        options.vaultDirectory = directory.path();
        options.configuration = test::builtIns(true);
        options.recoveryBackoff = std::chrono::milliseconds(0);
        options.recoveryCost = testCost;
        store = std::make_unique<PrivateStore>(std::move(options));
        window = std::make_unique<PrivateWindow>(store.get());
        window->show();
    }
};

} // namespace

class TestRecoveryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function so no key item stored during one test is present in the next.
    void cleanup() { deleteVaultKey(); }

    void lostKeyAsksForTheCodeAndTheRightOneOpensTheMailbox()
    {
        LostKeyWindow open;
        PrivateView* view = open.window->view();
        // The store offers recovery asynchronously, so QTRY polls until it does; only then are the
        // prompt and the enrolment screen checked.
        QTRY_VERIFY(open.store->isRecoveryOffered());
        RecoveryPrompt* prompt = view->recoveryPrompt();
        QTRY_VERIFY(prompt->isVisible());
        QVERIFY(!view->enrolment()->isVisible());

        // A mistyped third group is named while typing, and the button does nothing with it.
        QString typo = rightCode().text();
        // Swaps the character at index 12 between '7' and '8', so it always changes whatever it
        // was; the test expects the prompt to name group 3 for it.
        typo[12] = typo[12] == QLatin1Char('7') ? QLatin1Char('8') : QLatin1Char('7');
        prompt->codeField()->setText(typo);
        QCOMPARE(prompt->errorLine()->message(), recoveryText::mistypedGroup(3));
        QTest::mouseClick(prompt->recoverButton(), Qt::LeftButton);
        // A code the prompt already sees as mistyped never reaches the store: code() stays empty
        // after the click.
        QVERIFY(!open.store->code());

        // A well-formed wrong code: the store's answer, and the screen stays.
        prompt->codeField()->setText(RecoveryCode::fromRandom(QByteArray(28, 'w')).text().toLower());
        QTest::mouseClick(prompt->recoverButton(), Qt::LeftButton);
        QTRY_COMPARE(prompt->errorLine()->message(), message(RecoveryError::wrongCode));
        QVERIFY(prompt->isVisible());

        prompt->codeField()->setText(rightCode().text());
        QTest::mouseClick(prompt->recoverButton(), Qt::LeftButton);
        // Success arrives later, so QTRY waits. Afterwards the mailbox replaces the prompt, the
        // inbox equals the one saved before the key was cleared, and the code field is emptied.
        QTRY_VERIFY(open.store->code());
        QTRY_VERIFY(view->mailbox()->isVisible());
        QVERIFY(!prompt->isVisible());
        QCOMPARE(open.store->inbox(), open.state.inbox);
        QVERIFY(prompt->codeField()->text().isEmpty());
    }

    void recoveryCodeIsWrittenOnlyOnceTypedBack()
    {
        LostKeyWindow open;
        QTRY_VERIFY(open.store->isRecoveryOffered());
        // The call needs no further steps from the test, which only waits for code() to be set.
        open.store->recover(rightCode()); // runs on by itself
        QTRY_VERIFY(open.store->code());
        PrivateView* view = open.window->view();
        const QString path = PrivateVault(open.directory.path()).recoveryFilePath();
        // Keeps the recovery file's bytes from before the sheet (empty if the file cannot be
        // opened) to show later that saving rewrote it.
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        QVERIFY(view->recoveryCodeAction()->isEnabled());
        view->recoveryCodeAction()->trigger();
        auto* sheet = qobject_cast<RecoveryCodeSheet*>(view->recoverySheet());
        QVERIFY(sheet);
        // The label may show the code in groups over several lines; simplified() collapses all
        // whitespace to single spaces, and hyphens replace them so readRecoveryCode can parse the
        // text.
        const QString shown =
            sheet->codeLabel()->text().simplified().replace(QLatin1Char(' '), QLatin1Char('-'));
        QVERIFY(readRecoveryCode(shown).code);
        QVERIFY(!sheet->isConfirming());

        // Out of sight once the user says it is written down.
        QTest::mouseClick(sheet->continueButton(), Qt::LeftButton);
        QVERIFY(sheet->isConfirming());
        QVERIFY(!sheet->codeLabel()->isVisible());
        // The code the vault was first written with is refused here: only the code this sheet
        // displayed is accepted.
        sheet->confirmationField()->setText(rightCode().text());
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QCOMPARE(sheet->errorLine()->message(), recoveryText::notTheShownCode());

        // The shown code in lower case is accepted; the sheet closes and the file's bytes differ
        // from those read before.
        sheet->confirmationField()->setText(shown.toLower());
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->recoverySheet());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() != before);
    }

    void enrolmentScreenOffersRestoring()
    {
        // With no vault, the enrolment screen offers restoring. Clicking it opens the recovery
        // sheet while the recovery code and move-file actions stay disabled.
        auto open = test::openWindow(test::VaultContent::none);
        QPushButton* restore = open->view()->enrolment()->restoreButton();
        QVERIFY(restore->isVisible());
        QCOMPARE(restore->text(), recoveryText::restoreAction());
        QTest::mouseClick(restore, Qt::LeftButton);
        QTRY_VERIFY(open->view()->recoverySheet());
        QVERIFY(!open->view()->recoveryCodeAction()->isEnabled());
        QVERIFY(!open->view()->moveFileAction()->isEnabled());
    }
};

// QTEST_MAIN creates the application and runs each private slot; the moc include serves the
// Q_OBJECT class declared in this file.
QTEST_MAIN(TestRecoveryWindow)
#include "tst_recovery_window.moc"
