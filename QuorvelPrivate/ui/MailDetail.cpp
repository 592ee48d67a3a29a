/*
 * Shows one mail in a scrolling detail pane: its title, the sender or recipient with the date, the
 * body and the fingerprint, then status lines and action buttons. The constructor builds these
 * parts top to bottom in the column that detailPane::setUp returns, and then connects the buttons.
 * setMail keeps a copy of the mail and works out every part's text and visibility from it,
 * together with the current names and undeliverable entries. Each button reports the kept mail, or
 * the sender's contact, through a signal and changes nothing itself. setReplyable sets the reply
 * button apart, because it waits on the window.
 */
#include "ui/MailDetail.h"

#include "ui/Accessibility.h"
#include "ui/DetailPane.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/ContactTexts.h"
#include "ui/texts/MailTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

using namespace PrivatePalette;

MailDetail::MailDetail(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("mail-detail"));
    // setUp fills this scroll area and returns the column; the column's parent widget is then the
    // pane that every child here belongs to.
    QVBoxLayout* column = detailPane::setUp(this);
    buildMail(column);
    buildStatus(column);
    buildActions(column);
    column->addStretch(1);
    connectButtons();
}

// Title, sender or recipient with the date, body and fingerprint.
void MailDetail::buildMail(QVBoxLayout* column)
{
    QWidget* pane = column->parentWidget();
    m_title = new HeadingLabel(QString(), pane);
    m_title->setObjectName(QStringLiteral("mail-title"));
    m_title->setFont(systemFont(25, QFont::DemiBold));
    m_title->setWordWrap(true);
    setTextColour(m_title, ink);
    makeSelectable(m_title);
    column->addWidget(m_title);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    m_senderIcon = new DecorativeIcon(pane);
    // These wrap, word by word, when large fonts leave the row too narrow for them side by side.
    m_sender = detailPane::text(pane, textFont(TextStyle::caption), muted, true);
    m_date = detailPane::text(pane, textFont(TextStyle::caption), muted, true);
    meta->addWidget(m_senderIcon);
    meta->addWidget(m_sender);
    m_recipient = detailPane::text(pane, textFont(TextStyle::caption), muted, true);
    m_recipient->setObjectName(QStringLiteral("mail-recipient"));
    meta->addWidget(m_recipient);
    // The stretch pushes the date to the far right of the row, away from the sender and recipient.
    meta->addStretch(1);
    meta->addWidget(m_date);
    column->addLayout(meta);
    column->addWidget(detailPane::divider(pane));

    m_body = detailPane::text(pane, textFont(TextStyle::body), ink);
    m_body->setObjectName(QStringLiteral("mail-body"));
    makeSelectable(m_body);
    column->addWidget(m_body);

    m_fingerprint = new FingerprintBox(pane);
    column->addWidget(m_fingerprint);
}

// A pending friend request's answers, and the request and delivery lines.
void MailDetail::buildStatus(QVBoxLayout* column)
{
    QWidget* pane = column->parentWidget();
    m_answers = new QWidget(pane);
    auto* answers = new QHBoxLayout(m_answers);
    answers->setContentsMargins(0, 0, 0, 0);
    answers->setSpacing(10);
    m_accept = new QPushButton(QStringLiteral("Kabul et"), m_answers);
    m_accept->setObjectName(QStringLiteral("accept"));
    makeProminent(m_accept);
    m_decline = new QPushButton(QStringLiteral("Reddet"), m_answers);
    m_decline->setObjectName(QStringLiteral("decline"));
    makeBordered(m_decline);
    answers->addWidget(m_accept);
    answers->addWidget(m_decline);
    answers->addStretch(1);
    column->addWidget(m_answers);

    m_requestLine = detailPane::text(pane, textFont(TextStyle::body), muted);
    m_requestLine->setObjectName(QStringLiteral("request-status"));
    m_pendingLine = detailPane::text(pane, textFont(TextStyle::callout), muted);
    m_pendingLine->setObjectName(QStringLiteral("delivery-pending"));
    // This line's text is fixed; setMail only decides whether it is shown.
    m_pendingLine->setText(QStringLiteral("İleti, alıcı çevrimiçi olduğunda gönderilir."));
    column->addWidget(m_requestLine);
    column->addWidget(m_pendingLine);
    // The text is set by setMail from the kind of delivery problem recorded for the mail.
    m_undeliverableLine = detailPane::text(pane, textFont(TextStyle::callout), red);
    m_undeliverableLine->setObjectName(QStringLiteral("delivery-failed"));
    column->addWidget(m_undeliverableLine);
}

// What the user may do about the mail's other party: cancel a sending, name a sender; and reply.
void MailDetail::buildActions(QVBoxLayout* column)
{
    QWidget* pane = column->parentWidget();
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_cancel = new QPushButton(contactText::cancelSending(), pane);
    m_cancel->setObjectName(QStringLiteral("cancel-sending"));
    makeBordered(m_cancel);
    m_rename = new QPushButton(contactText::rename(), pane);
    m_rename->setObjectName(QStringLiteral("rename-sender"));
    makeBordered(m_rename);
    actions->addWidget(m_cancel);
    actions->addWidget(m_rename);
    actions->addStretch(1);
    column->addLayout(actions);

    m_reply = new QPushButton(mailText::reply(), pane);
    m_reply->setObjectName(QStringLiteral("reply"));
    // The tooltip names the shortcut in the platform's own notation; the shortcut itself is not
    // registered here.
    m_reply->setToolTip(mailText::replyTip().arg(
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R).toString(QKeySequence::NativeText)));
    makeBordered(m_reply);
    // Hidden from the start; only setReplyable shows it.
    m_reply->hide();
    auto* replyRow = new QHBoxLayout;
    replyRow->addWidget(m_reply);
    replyRow->addStretch(1);
    column->addLayout(replyRow);
}

void MailDetail::connectButtons()
{
    connect(m_accept, &QPushButton::clicked, this, [this] {
        // Before any setMail there is no mail, and each button then does nothing.
        if (m_mail)
            Q_EMIT acceptClicked(*m_mail);
    });
    connect(m_decline, &QPushButton::clicked, this, [this] {
        if (m_mail)
            Q_EMIT declineClicked(*m_mail);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_mail)
            Q_EMIT cancelClicked(*m_mail);
    });
    connect(m_rename, &QPushButton::clicked, this, [this] {
        // Rename reports only when the mail has a peer that the current names know as a contact.
        if (m_mail && m_mail->peer)
            if (const PrivateContact* contact = m_names.contact(*m_mail->peer))
                Q_EMIT renameClicked(*contact);
    });
    connect(m_reply, &QPushButton::clicked, this, [this] {
        if (m_mail)
            Q_EMIT replyClicked(*m_mail);
    });
}

void MailDetail::setReplyable(bool replyable)
{
    // Reply is shown only for a received plain message, and only when the window also says it may
    // be.
    m_reply->setVisible(replyable && m_mail && !m_mail->isOutgoing &&
                        m_mail->kind == PrivateMessageKind::message);
}

void MailDetail::setMail(const PrivateMail& mail)
{
    // Whether this is a different mail is decided before m_mail is overwritten; refreshing the
    // same mail keeps its scroll position and reply button.
    const bool another = !m_mail || m_mail->id != mail.id;
    m_mail = mail;
    const QString fingerprint = mailFingerprint(mail);
    m_title->setText(shownTitle(mail));
    m_senderIcon->setSymbol(
        mail.isOutgoing ? QStringLiteral("paperplane") : QStringLiteral("person.crop.circle"), muted, 12);
    // A sent mail gets a fixed label; a received one is named from its peer when it has one, and
    // otherwise from its fingerprint.
    m_sender->setText(mail.isOutgoing ? QStringLiteral("Gönderilen")
                      : mail.peer     ? m_names.shown(*mail.peer)
                                      : contactLabel(fingerprint));
    // A sent mail always names its recipient: the code it was addressed to, or the contact.
    const QString recipient = mail.isOutgoing ? m_names.recipient(mail) : QString();
    m_recipient->setText(recipient.isEmpty() ? QString() : QStringLiteral("· Alıcı: ") + recipient);
    m_recipient->setVisible(!recipient.isEmpty());
    m_date->setText(detailDate(mail.date));
    m_body->setText(visibleText(mail.body, false));
    // A mail without a body shows no empty text block.
    m_body->setVisible(!mail.body.isEmpty());
    m_fingerprint->set(mail.isOutgoing ? QStringLiteral("Alıcının parmak izi")
                                       : QStringLiteral("Gönderenin parmak izi"),
                       fingerprint);
    m_fingerprint->setVisible(!fingerprint.isEmpty());

    // Accept and decline appear only for a received friend request that is still pending.
    const bool answerable = mail.kind == PrivateMessageKind::friendRequest && !mail.isOutgoing &&
                            mail.requestStatus == PrivateRequestStatus::pending;
    m_answers->setVisible(answerable);
    const bool outgoing = !answerable && mail.isOutgoing;
    // The request line appears only for a sent mail that has a request status.
    m_requestLine->setVisible(outgoing && mail.requestStatus.has_value());
    m_requestLine->setText(outgoing && mail.requestStatus ? requestLabel(*mail.requestStatus) : QString());
    const auto problem = m_undeliverable.constFind(mail.id);
    // Only a sent mail that is still undelivered and has an entry for its id counts. For example,
    // a sent, undelivered mail without an entry shows the pending line, the same mail with an
    // entry shows the red line instead, and a delivered one shows neither.
    const bool undeliverable = mail.isOutgoing && !mail.isDelivered && problem != m_undeliverable.constEnd();
    m_pendingLine->setVisible(outgoing && !mail.isDelivered && !undeliverable);
    m_undeliverableLine->setVisible(undeliverable);
    if (undeliverable) {
        switch (*problem) {
        case Undeliverable::keysChanged:
            m_undeliverableLine->setText(contactText::keysChanged());
            break;
        case Undeliverable::refused:
            m_undeliverableLine->setText(contactText::refused());
            break;
        case Undeliverable::noRecipient:
            m_undeliverableLine->setText(contactText::noRecipient());
            break;
        }
    }
    // Any mail still waiting may be called back; answers to requests are not listed here at all.
    m_cancel->setVisible(mail.isOutgoing && !mail.isDelivered);
    m_rename->setVisible(!mail.isOutgoing && mail.peer && m_names.contact(*mail.peer));
    // The reply button is hidden and the pane scrolled to the top only when another mail is shown.
    if (another)
        m_reply->hide(); // until the window says the sender's code is known
    if (another)
        verticalScrollBar()->setValue(0);
}
