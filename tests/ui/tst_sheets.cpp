// The compose and verification sheets over a real store: when they let the user send or verify,
// what they hand to the store, and how they close or stay open.
#include "WindowFixture.h"

#include "ui/ComposePrivateMail.h"
#include "ui/ContactDetail.h"
#include "ui/DetailColumn.h"
#include "ui/NoticeBanner.h"
#include "ui/PrivateViewState.h"
#include "ui/VerifyPrivateContact.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The exact texts the store's refusals carry. Tests compare them with the store's notice and,
// through visibleText, with the sheet's error line.
const QString recipientRefused = u"Alıcının 9 haneli posta kodunu gir."_s;
const QString ownCodeRefused = u"Bu senin kendi posta kodun. Alıcının posta kodunu gir."_s;
const QString controlRefused =
    u"Konu veya ileti görünmeyen bir denetim karakteri içeriyor. Bu karakteri silip tekrar dene."_s;
// Expected for a 321-character subject in refusalsNameTheirReason.
const QString sizeRefused = u"Bir konu veya ileti yaz. İleti boyutu en fazla 30 KB olabilir."_s;

// The unverified contact 'c' comes first, and tests that take contacts().first() rely on that
// order to get an unverified contact; 'd' is verified.
PrivateState stateWithContacts()
{
    PrivateState state = enrolledState();
    state.contacts = {contact('c', false), contact('d', true)};
    return state;
}

// Opens compose through the view and waits until the sheet is the active window, so typed keys
// reach it. If activation times out, only a warning is logged and the sheet is still returned.
// Null is returned when the view's sheet is not a compose sheet.
ComposePrivateMail* openCompose(OpenWindow& open, std::optional<PrivateContact> to, bool request)
{
    open.view()->openCompose(std::move(to), request);
    auto* sheet = qobject_cast<ComposePrivateMail*>(open.view()->sheetWidget());
    if (sheet) {
        sheet->activateWindow();
        if (!QTest::qWaitForWindowActive(sheet))
            qWarning("the sheet did not become active");
    }
    return sheet;
}

// Empty strings are skipped rather than typed. The code field is null when writing to a contact,
// and the subject field is null for a request, so callers pass empty text for the missing field.
void fill(ComposePrivateMail* sheet, const QString& code, const QString& subject, const QString& body)
{
    if (!code.isEmpty())
        typeText(sheet->codeField(), code);
    if (!subject.isEmpty())
        typeText(sheet->subjectField(), subject);
    if (!body.isEmpty())
        typeText(sheet->bodyEditor(), body);
}

} // namespace

// m_open is rebuilt in init and released in cleanup around each test function and each data row,
// so no open sheet, store notice or sent mail carries over between cases.
class TestSheets : public QObject
{
    Q_OBJECT

    std::unique_ptr<OpenWindow> m_open;

private Q_SLOTS:
    void init() { m_open = openWindow(VaultContent::document, stateWithContacts()); }
    void cleanup() { m_open.reset(); }

    // Sending needs a recipient of nine characters after trimming and something that is not all
    // blanks in the subject or text. Letters pass this check and are refused later by the store. A
    // request needs only a code, and writing to a contact needs no code.
    void sendButtonNeedsCompleteInput_data()
    {
        QTest::addColumn<bool>("request");
        QTest::addColumn<bool>("toContact");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty message") << false << false << u""_s << u""_s << u""_s << false;
        QTest::newRow("code and subject, no text")
            << false << false << u"123456789"_s << u"Konu"_s << u""_s << true;
        QTest::newRow("code and text, no subject")
            << false << false << u"123456789"_s << u""_s << u"Metin"_s << true;
        QTest::newRow("code with spaces around")
            << false << false << u" 123456789 "_s << u"Konu"_s << u""_s << true;
        QTest::newRow("eight digits") << false << false << u"12345678"_s << u"Konu"_s << u""_s << false;
        QTest::newRow("ten digits") << false << false << u"1234567890"_s << u"Konu"_s << u""_s << false;
        QTest::newRow("only blanks to say")
            << false << false << u"123456789"_s << u"   "_s << u"  \n "_s << false;
        QTest::newRow("nine letters as code")
            << false << false << u"abcdefghi"_s << u"Konu"_s << u""_s << true;
        QTest::newRow("request with code alone") << true << false << u"123456789"_s << u""_s << u""_s << true;
        QTest::newRow("request without code") << true << false << u""_s << u""_s << u"Not"_s << false;
        QTest::newRow("contact with subject alone") << false << true << u""_s << u"Konu"_s << u""_s << true;
        QTest::newRow("contact with nothing to say") << false << true << u""_s << u""_s << u"\n"_s << false;
    }
    void sendButtonNeedsCompleteInput()
    {
        QFETCH(bool, request);
        QFETCH(bool, toContact);
        QFETCH(QString, code);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(bool, enabled);
        const PrivateContact to = m_open->store->contacts().first();
        ComposePrivateMail* sheet =
            openCompose(*m_open, toContact ? std::optional(to) : std::nullopt, request);
        QVERIFY(sheet);
        // The button starts disabled whatever the mode, before anything is typed.
        QVERIFY(!sheet->sendButton()->isEnabled());
        // Which fields exist follows the mode: no code field when writing to a contact, no subject
        // field for a request. The button text, accessible name, editor height and the 465 width
        // are pinned per mode.
        QCOMPARE(sheet->codeField() == nullptr, toContact);
        QCOMPARE(sheet->subjectField() == nullptr, request);
        QCOMPARE(sheet->sendButton()->text(), request ? u"İstek gönder"_s : u"Gönder"_s);
        QCOMPARE(sheet->bodyEditor()->accessibleName(), request ? u"İstek notu"_s : u"İleti metni"_s);
        QVERIFY(sheet->bodyEditor()->parentWidget()->minimumHeight() == (request ? 105 : 155));
        QCOMPARE(sheet->width(), 465);
        fill(sheet, code, subject, body);
        // The draft keeps the code exactly as typed, including surrounding spaces, as the "code
        // with spaces around" row shows; for a contact it stays empty.
        QCOMPARE(sheet->draft()->code(), toContact ? QString() : code);
        QCOMPARE(sheet->canSend(), enabled);
        QCOMPARE(sheet->sendButton()->isEnabled(), enabled);
    }

    // A code copied as it is printed, in groups, is the same code; other shapes are still refused.
    void groupedCodesAreAccepted_data()
    {
        QTest::addColumn<bool>("request");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("queued");
        // Accepted shapes are groups of three digits joined by exactly one space or hyphen each,
        // with whitespace allowed only around the whole code.
        QTest::newRow("message, groups of three with spaces") << false << u"987 654 321"_s << true;
        QTest::newRow("message, groups of three with hyphens") << false << u"987-654-321"_s << true;
        QTest::newRow("message, both separators") << false << u"987 654-321"_s << true;
        QTest::newRow("message, groups inside white space") << false << u"  987 654 321 "_s << true;
        QTest::newRow("request, groups of three with spaces") << true << u"987 654 321"_s << true;
        QTest::newRow("request, groups of three with hyphens") << true << u"987-654-321"_s << true;
        QTest::newRow("two spaces between groups") << false << u"987  654 321"_s << false;
        QTest::newRow("a separator at the end") << false << u"987-654-321-"_s << false;
        QTest::newRow("a separator at the start") << false << u"-987654321"_s << false;
        QTest::newRow("a group of one digit") << false << u"98765432 1"_s << false;
        QTest::newRow("a dot between groups") << false << u"987.654.321"_s << false;
        QTest::newRow("a non-breaking space between groups") << false << u"987\u00A0654\u00A0321"_s << false;
        QTest::newRow("letters in groups") << false << u"abc def ghi"_s << false;
    }
    void groupedCodesAreAccepted()
    {
        QFETCH(bool, request);
        QFETCH(QString, typed);
        QFETCH(bool, queued);
        ComposePrivateMail* sheet = openCompose(*m_open, std::nullopt, request);
        // The QPointer turns null when the sheet is deleted, which is how these tests tell that a
        // send closed it.
        QPointer<ComposePrivateMail> alive(sheet);
        fill(sheet, typed, request ? QString() : u"Konu"_s, QString());
        if (!queued) {
            // Refused shapes either keep the button disabled or are refused by the store with the
            // code's text; nothing is queued either way.
            if (sheet->sendButton()->isEnabled()) {
                QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
                // waitFor polls until the submission ends; only then is the error line expected to
                // hold the recipient refusal.
                QVERIFY(waitFor([&] { return !sheet->draft()->isSubmitting(); }));
                QCOMPARE(sheet->errorLine()->message(), recipientRefused);
            }
            QVERIFY(alive);
            QVERIFY(m_open->store->sent().isEmpty());
            return;
        }
        QVERIFY(sheet->sendButton()->isEnabled());
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
        // On failure the store's notice is printed, so the log shows why the sheet did not close.
        QVERIFY2(waitFor([&] { return !alive; }),
                 qPrintable(m_open->store->notice().value_or(u"no notice"_s)));
        QCOMPARE(m_open->store->sent().size(), 1);
        // The queued mail holds the code with its separators and outer whitespace removed.
        QCOMPARE(m_open->store->sent().first().recipientCode, u"987654321"_s);
    }

    // Each refusal names its own reason, shown in the sheet, which keeps the input.
    void refusalsNameTheirReason_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("notice");
        QTest::newRow("nine letters") << u"abcdefghi"_s << u"Konu"_s << u""_s << recipientRefused;
        QTest::newRow("own code") << u"123456789"_s << u"Konu"_s << u""_s << ownCodeRefused;
        // Grouping is normalised before the own-code check, so "123 456 789" is refused as the
        // user's own code rather than as a bad recipient.
        QTest::newRow("own code in groups") << u"123 456 789"_s << u"Konu"_s << u""_s << ownCodeRefused;
        QTest::newRow("control character in the subject")
            << u"987654321"_s << u"Ko\u0007nu"_s << u""_s << controlRefused;
        QTest::newRow("control character in the text")
            << u"987654321"_s << u"Konu"_s << u"Me\u001Btin"_s << controlRefused;
        // 321 characters put the subject over the size limit.
        QTest::newRow("subject over the size limit")
            << u"987654321"_s << QString(321, u'k') << u""_s << sizeRefused;
    }
    void refusalsNameTheirReason()
    {
        QFETCH(QString, code);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, notice);
        ComposePrivateMail* sheet = openCompose(*m_open, std::nullopt, false);
        typeText(sheet->codeField(), code);
        // Set directly: a line edit drops some control characters that a paste can still bring.
        sheet->subjectField()->setText(subject);
        sheet->bodyEditor()->setPlainText(body);
        // The draft holds the subject unchanged, control character included, and the button is
        // enabled. The refusal must therefore come from the store's check on submit, not from the
        // sheet's enable rule.
        QCOMPARE(sheet->draft()->subject(), subject);
        QVERIFY(sheet->sendButton()->isEnabled());
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !sheet->draft()->isSubmitting(); }));
        QCOMPARE(m_open->view()->sheetWidget(), sheet);
        // The sheet shows the notice after visibleText, while the store's notice stays the raw
        // text.
        QCOMPARE(sheet->errorLine()->message(), visibleText(notice, false));
        QCOMPARE(m_open->store->notice(), std::optional(notice));
        // The code field keeps what was typed after a refusal.
        QCOMPARE(sheet->codeField()->text(), code);
        QVERIFY(m_open->store->sent().isEmpty());
    }

    // Ctrl+Return with only a code neither sends nor closes. Once a subject is typed, it sends
    // like the button, and the stored subject is trimmed: "  Merhaba " becomes "Merhaba".
    void controlReturnSendsOnlyWhenEnabled()
    {
        ComposePrivateMail* sheet = openCompose(*m_open, std::nullopt, false);
        QPointer<ComposePrivateMail> alive(sheet);
        typeText(sheet->codeField(), u"987654321"_s);
        QTest::keyClick(sheet->bodyEditor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(alive);
        QVERIFY(m_open->store->sent().isEmpty());
        typeText(sheet->subjectField(), u"  Merhaba "_s);
        QTest::keyClick(sheet->bodyEditor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY2(waitFor([&] { return !alive; }),
                 qPrintable(m_open->store->notice().value_or(u"no notice"_s)));
        QVERIFY(!m_open->view()->page()->sheet());
        QCOMPARE(m_open->store->sent().size(), 1);
        QCOMPARE(m_open->store->sent().first().subject, u"Merhaba"_s);
        QCOMPARE(m_open->store->sent().first().recipientCode, u"987654321"_s);
    }

    void refusalKeepsTheSheetAndItsInput()
    {
        ComposePrivateMail* sheet = openCompose(*m_open, std::nullopt, false);
        fill(sheet, u"abcdefghi"_s, u"Konu"_s, u"Gövde"_s);
        // Recorded on every draft change so the test can see states that pass between clicks.
        QList<std::pair<bool, bool>> faces; // (submitting, button enabled) after each change
        connect(sheet->draft(), &ComposeDraft::changed, this, [&] {
            faces.append({sheet->draft()->isSubmitting(), sheet->sendButton()->isEnabled()});
        });
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !sheet->draft()->isSubmitting(); }));
        // At least one change reported the draft submitting with the button disabled.
        QVERIFY(faces.contains(std::pair{true, false}));
        QCOMPARE(m_open->view()->sheetWidget(), sheet);
        QCOMPARE(sheet->errorLine()->message(), recipientRefused);
        QVERIFY(sheet->errorLine()->isVisible());
        QCOMPARE(sheet->codeField()->text(), u"abcdefghi"_s);
        QCOMPARE(sheet->bodyEditor()->toPlainText(), u"Gövde"_s);
        QVERIFY(sheet->sendButton()->isEnabled());
        // A refusal inside an open sheet shows on its error line, not in the window's banner.
        QVERIFY(!m_open->view()->banner()->isVisible());

        // A new attempt clears the line first; "Vazgeç" clears it for good: no banner afterwards.
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !m_open->view()->page()->sheet(); }));
        // Cancelling clears the store's notice, so nothing is left to surface in the banner after
        // the sheet closes.
        QVERIFY(!m_open->store->notice());
        QVERIFY(!m_open->view()->banner()->isVisible());
    }

    // Escape closes the sheet, and a new opening starts with an empty field and an empty draft
    // code; text typed in an earlier opening does not return.
    void eachOpeningStartsEmpty()
    {
        ComposePrivateMail* sheet = openCompose(*m_open, std::nullopt, true);
        typeText(sheet->codeField(), u"12345"_s);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !m_open->view()->page()->sheet(); }));
        sheet = openCompose(*m_open, std::nullopt, true);
        QVERIFY(sheet->codeField()->text().isEmpty());
        QVERIFY(sheet->draft()->code().isEmpty());
    }

    // Each row names how the contact's fingerprint, as displayed, is rewritten before typing:
    // lower-cased, with spaces removed, or with spaces turned into hyphens.
    void verificationAcceptsTheFriendsWriting_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("lower case") << u"lower"_s;
        QTest::newRow("without spaces") << u"joined"_s;
        QTest::newRow("with hyphens") << u"hyphens"_s;
    }
    void verificationAcceptsTheFriendsWriting()
    {
        QFETCH(QString, form);
        const PrivateContact unverified = m_open->store->contacts().first();
        QString typed = unverified.fingerprint();
        if (form == u"lower"_s)
            typed = typed.toLower();
        else if (form == u"joined"_s)
            typed.remove(QLatin1Char(' '));
        else
            typed.replace(QLatin1Char(' '), QLatin1Char('-'));

        PrivateView* view = m_open->view();
        view->selectSection(MailSection::contacts);
        view->page()->setSelectedContactID(unverified.id());
        QTest::mouseClick(view->inspector()->contactDetail()->verifyButton(), Qt::LeftButton);
        auto* sheet = qobject_cast<VerifyPrivateContact*>(view->sheetWidget());
        QVERIFY(sheet);
        QPointer<VerifyPrivateContact> alive(sheet);
        // The verify button stays disabled while the field is empty or holds only blanks.
        QVERIFY(!sheet->verifyButton()->isEnabled());
        typeText(sheet->fingerprintField(), u"   "_s);
        QVERIFY(!sheet->verifyButton()->isEnabled());
        sheet->fingerprintField()->clear();

        // A mismatch stays for correction, with the store's line.
        typeText(sheet->fingerprintField(), u"00000000"_s);
        // Return in the field submits; a mismatch leaves the sheet open with the store's text and
        // the typed value kept.
        QTest::keyClick(sheet->fingerprintField(), Qt::Key_Return);
        QVERIFY(alive);
        QCOMPARE(sheet->errorLine()->message(), u"Parmak izi eşleşmedi."_s);
        QCOMPARE(sheet->fingerprintField()->text(), u"00000000"_s);

        sheet->fingerprintField()->clear();
        typeText(sheet->fingerprintField(), typed);
        QTest::keyClick(sheet->fingerprintField(), Qt::Key_Return);
        // The right fingerprint in the friend's writing closes the sheet and marks the contact
        // verified. The detail pane then shows the verified status, hides its verify button and
        // leaves no store notice.
        QVERIFY(waitFor([&] { return !alive; }));
        QVERIFY(m_open->store->contacts().first().isVerified);
        ContactDetail* detail = view->inspector()->contactDetail();
        QCOMPARE(detail->status()->text(), u"Parmak izi doğrulandı."_s);
        QVERIFY(detail->verifyButton()->isHidden());
        QVERIFY(!m_open->store->notice());
    }

    void cancellingAMismatchLeavesNoBanner()
    {
        const PrivateContact unverified = m_open->store->contacts().first();
        m_open->view()->openVerify(unverified);
        auto* sheet = qobject_cast<VerifyPrivateContact*>(m_open->view()->sheetWidget());
        typeText(sheet->fingerprintField(), u"yanlış"_s);
        QTest::mouseClick(sheet->verifyButton(), Qt::LeftButton);
        // The mismatch sets a store notice, but the banner stays hidden while the sheet is open.
        QVERIFY(m_open->store->notice());
        QVERIFY(!m_open->view()->banner()->isVisible());
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !m_open->view()->page()->sheet(); }));
        // Cancelling clears the notice and leaves the contact unverified, so no banner appears
        // afterwards.
        QVERIFY(!m_open->store->notice());
        QVERIFY(!m_open->view()->banner()->isVisible());
        QVERIFY(!m_open->store->contacts().first().isVerified);
    }

    void sheetHeadingsAreHeadings()
    {
        ComposePrivateMail* sheet = openCompose(*m_open, std::nullopt, false);
        const auto headings = sheet->findChildren<QLabel*>();
        bool found = false;
        // Only the label with the heading text sets found, so the test fails if that label is
        // missing or its accessible role is not Heading.
        for (QLabel* label : headings) {
            if (label->text() == u"Yeni ileti"_s)
                found = QAccessible::queryAccessibleInterface(label)->role() == QAccessible::Heading;
        }
        QVERIFY(found);
        // The sheet must be window-modal and visible.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->isVisible());
    }
};

// QTEST_MAIN creates the application and runs each private slot; the moc include serves the
// Q_OBJECT class declared in this file.
QTEST_MAIN(TestSheets)
#include "tst_sheets.moc"
