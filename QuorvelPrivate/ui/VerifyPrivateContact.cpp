/*
 * Builds the verification sheet and keeps its controls in step with two sources. Typing goes into
 * the VerificationDraft, and the draft's changed signal, like the store's noticeChanged, reruns
 * showState to enable the verify button and show the store's notice. verify hands the draft's
 * fingerprint to the store through a coroutine and accepts the sheet only on success. cancel
 * dismisses the notice and rejects. The store is held weakly, so each use checks it first.
 */
#include "ui/VerifyPrivateContact.h"

#include "store/PrivateStore.h"
#include "ui/Accessibility.h"
#include "ui/PrivatePalette.h"
#include "ui/SheetStyle.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/VerifyTexts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PrivatePalette;

VerifyPrivateContact::VerifyPrivateContact(PrivateStore* store, PrivateContact contact, QWidget* parent)
    : QDialog(parent), m_store(store), m_contact(std::move(contact)),
      m_verification(new VerificationDraft(this))
{
    setWindowTitle(verifyText::heading());
    sheetStyle::setUp(this, scaled(size::verifyWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    // The sheet is exactly this wide; its height follows what it shows.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* strut = new QWidget(this);
    strut->setFixedSize(scaled(size::verifyWidth) - 44, 0);
    column->addWidget(strut);
    column->addSpacing(-column->spacing());

    auto* heading = new HeadingLabel(verifyText::heading(), this);
    heading->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    setTextColour(heading, ink);
    column->addWidget(heading);

    auto* explanation = new QLabel(this);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setText(verifyText::explanation());
    explanation->setWordWrap(true);
    explanation->setFont(textFont(TextStyle::callout));
    setTextColour(explanation, muted);
    column->addWidget(explanation);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("fingerprint"));
    m_field->setPlaceholderText(verifyText::fingerprintPlaceholder());
    m_field->setAccessibleName(verifyText::fingerprintPlaceholder());
    m_field->setFont(textFont(TextStyle::body, QFont::Normal, Design::monospaced));
    sheetStyle::styleField(m_field);
    // Every edit, including clearing the field, reaches the draft. The draft emits changed only
    // when the text really differs.
    connect(m_field, &QLineEdit::textChanged, m_verification, &VerificationDraft::setFingerprint);
    column->addWidget(m_field);

    m_error = errorText(QString(), this);
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(verifyText::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Turning off autoDefault keeps this button from becoming the default when it has focus.
    // Return is handled in keyPressEvent.
    m_cancel->setAutoDefault(false);
    makeBordered(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &VerifyPrivateContact::cancel);
    m_verify = new QPushButton(verifyText::verify(), this);
    m_verify->setObjectName(QStringLiteral("verify"));
    m_verify->setDefault(true);
    makeProminent(m_verify);
    connect(m_verify, &QPushButton::clicked, this, &VerifyPrivateContact::verify);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_verify);
    column->addLayout(buttons);

    connect(m_verification, &VerificationDraft::changed, this, &VerifyPrivateContact::showState);
    // Without a store, the sheet never hears of notices and verify does nothing.
    if (store)
        connect(store, &PrivateStore::noticeChanged, this, &VerifyPrivateContact::showState);
    FocusRing::install(this);
    // The first call disables the verify button, since the draft starts empty.
    showState();
}

void VerifyPrivateContact::verify()
{
    // keyPressEvent calls this on any plain Return, so the disabled-button check also turns away
    // Return while the field is blank.
    if (!m_store || !m_verify->isEnabled())
        return;
    m_store->dismissNotice();
    verifyAndClose(); // runs on by itself; holds the sheet weakly
}

QCoro::Task<void> VerifyPrivateContact::verifyAndClose()
{
    // The sheet may be destroyed while the store works. After resuming, only self is checked and
    // touched, never a member.
    QPointer<VerifyPrivateContact> self(this);
    // The sheet closes only once the verification is on the disk; a failure leaves it open, and the
    // store's notice says why.
    const bool verified = co_await m_store->verify(m_contact, m_verification->fingerprint());
    if (self && verified)
        accept();
}

void VerifyPrivateContact::cancel()
{
    if (m_store)
        m_store->dismissNotice();
    reject();
}

void VerifyPrivateContact::keyPressEvent(QKeyEvent* event)
{
    // Only unmodified Escape cancels here; any other Escape goes on to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    // Return is the sheet's default action, but only while "Doğrula" can be used.
    if (isPlainEnter(event)) {
        verify();
        return;
    }
    // Other keys get the dialog's default handling.
    QDialog::keyPressEvent(event);
}

void VerifyPrivateContact::showState()
{
    // Whitespace-only input counts as empty: "   " trims to nothing and keeps the button disabled.
    // The store still receives the untrimmed text.
    m_verify->setEnabled(!m_verification->fingerprint().trimmed().isEmpty());
    // With no store or no notice, the error line is emptied.
    m_error->setMessage(m_store && m_store->notice() ? *m_store->notice() : QString());
}
