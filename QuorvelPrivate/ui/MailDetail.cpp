#include "ui/MailDetail.h"

#include "ui/Accessibility.h"
#include "ui/DetailPane.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

using namespace PrivatePalette;

MailDetail::MailDetail(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("mail-detail"));
    QVBoxLayout* column = detailPane::setUp(this);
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
    m_sender = detailPane::text(pane, textFont(TextStyle::caption), muted, false);
    m_date = detailPane::text(pane, textFont(TextStyle::caption), muted, false);
    meta->addWidget(m_senderIcon);
    meta->addWidget(m_sender);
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
    connect(m_accept, &QPushButton::clicked, this, [this] {
        if (m_mail)
            Q_EMIT acceptClicked(*m_mail);
    });
    connect(m_decline, &QPushButton::clicked, this, [this] {
        if (m_mail)
            Q_EMIT declineClicked(*m_mail);
    });

    m_requestLine = detailPane::text(pane, textFont(TextStyle::body), muted);
    m_requestLine->setObjectName(QStringLiteral("request-status"));
    m_pendingLine = detailPane::text(pane, textFont(TextStyle::callout), muted);
    m_pendingLine->setObjectName(QStringLiteral("delivery-pending"));
    m_pendingLine->setText(QStringLiteral("İleti, alıcı çevrimiçi olduğunda gönderilir."));
    column->addWidget(m_requestLine);
    column->addWidget(m_pendingLine);
    column->addStretch(1);
}

void MailDetail::setMail(const PrivateMail& mail)
{
    const bool another = !m_mail || m_mail->id != mail.id;
    m_mail = mail;
    const QString fingerprint = mailFingerprint(mail);
    m_title->setText(shownTitle(mail));
    m_senderIcon->setSymbol(
        mail.isOutgoing ? QStringLiteral("paperplane") : QStringLiteral("person.crop.circle"), muted, 12);
    m_sender->setText(mail.isOutgoing ? QStringLiteral("Gönderilen") : contactLabel(fingerprint));
    m_date->setText(detailDate(mail.date));
    m_body->setText(visibleText(mail.body, false));
    m_body->setVisible(!mail.body.isEmpty());
    m_fingerprint->set(mail.isOutgoing ? QStringLiteral("Alıcının parmak izi")
                                       : QStringLiteral("Gönderenin parmak izi"),
                       fingerprint);
    m_fingerprint->setVisible(!fingerprint.isEmpty());

    const bool answerable = mail.kind == PrivateMessageKind::friendRequest && !mail.isOutgoing &&
                            mail.requestStatus == PrivateRequestStatus::pending;
    m_answers->setVisible(answerable);
    const bool outgoing = !answerable && mail.isOutgoing;
    m_requestLine->setVisible(outgoing && mail.requestStatus.has_value());
    m_requestLine->setText(outgoing && mail.requestStatus ? requestLabel(*mail.requestStatus) : QString());
    m_pendingLine->setVisible(outgoing && !mail.isDelivered);
    if (another)
        verticalScrollBar()->setValue(0);
}
