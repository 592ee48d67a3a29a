/*
 * Shows one contact in a scrollable detail pane. The constructor builds the title, the status
 * line, the fingerprint box and three buttons once. setContact then stores a copy of the contact
 * and rewrites the texts. The button handlers emit that stored copy, so they emit nothing before
 * the first setContact. The title's wording comes from m_names, so setNames must be called before
 * setContact for a name change to appear.
 */
#include "ui/ContactDetail.h"

#include "ui/Accessibility.h"
#include "ui/DetailPane.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/ContactTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace PrivatePalette;

ContactDetail::ContactDetail(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("contact-detail"));
    // setUp returns the column's layout; its parent widget is the pane that every label and button
    // belongs to.
    QVBoxLayout* column = detailPane::setUp(this);
    QWidget* pane = column->parentWidget();

    m_title = new HeadingLabel(QString(), pane);
    m_title->setObjectName(QStringLiteral("contact-title"));
    m_title->setFont(systemFont(25, QFont::DemiBold));
    m_title->setWordWrap(true); // a name of 64 characters wraps rather than widening the pane
    setTextColour(m_title, ink);
    column->addWidget(m_title);

    m_status = detailPane::text(pane, textFont(TextStyle::callout), muted);
    m_status->setObjectName(QStringLiteral("contact-status"));
    column->addWidget(m_status);

    m_fingerprint = new FingerprintBox(pane);
    column->addWidget(m_fingerprint);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_write = new QPushButton(QStringLiteral("İleti yaz"), pane);
    m_write->setObjectName(QStringLiteral("write"));
    makeProminent(m_write);
    m_verify = new QPushButton(QStringLiteral("Parmak izini doğrula"), pane);
    m_verify->setObjectName(QStringLiteral("verify"));
    makeBordered(m_verify);
    buttons->addWidget(m_write);
    buttons->addWidget(m_verify);
    m_rename = new QPushButton(contactText::rename(), pane);
    m_rename->setObjectName(QStringLiteral("rename"));
    makeBordered(m_rename);
    buttons->addWidget(m_rename);
    // Each button handler checks that a contact has been set, since none exists until setContact
    // runs.
    connect(m_rename, &QPushButton::clicked, this, [this] {
        if (m_contact)
            Q_EMIT renameClicked(*m_contact);
    });
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    connect(m_write, &QPushButton::clicked, this, [this] {
        if (m_contact)
            Q_EMIT writeClicked(*m_contact);
    });
    connect(m_verify, &QPushButton::clicked, this, [this] {
        if (m_contact)
            Q_EMIT verifyClicked(*m_contact);
    });
}

void ContactDetail::setContact(const PrivateContact& contact)
{
    m_contact = contact;
    const QString fingerprint = contactFingerprint(contact);
    // The title is the user's name for the contact, else the fingerprint form, with the code
    // beside it when one is known.
    m_title->setText(m_names.shown(contact));
    m_status->setText(contact.isVerified ? QStringLiteral("Parmak izi doğrulandı.")
                                         : QStringLiteral("Parmak izini arkadaşınla karşılaştır."));
    m_fingerprint->set(QStringLiteral("Arkadaşın parmak izi"), fingerprint);
    // Once the contact is verified the verify button is hidden; the write and rename buttons
    // always stay.
    m_verify->setVisible(!contact.isVerified);
}
