/*
 * Stacks three pages: a placeholder, a MailDetail and a ContactDetail. Each show call fills one
 * page and brings it to the front; the pages behind keep their last content. The placeholder has
 * stretches above and below, so its icon and text sit centred vertically. The column starts on the
 * inbox placeholder.
 */
#include "ui/DetailColumn.h"

#include "ui/Accessibility.h"
#include "ui/ContactDetail.h"
#include "ui/MailDetail.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewPieces.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace PrivatePalette;

DetailColumn::DetailColumn(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("inspector"));
    // The background is filled with the surface colour, so every page sits on the same backdrop.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, surface);
    setPalette(palette);

    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    auto* column = new QVBoxLayout(m_placeholder);
    column->setSpacing(11);
    column->addStretch(1);
    m_placeholderIcon = new DecorativeIcon(m_placeholder);
    m_placeholderText = new QLabel(m_placeholder);
    m_placeholderText->setTextFormat(Qt::PlainText);
    m_placeholderText->setFont(textFont(TextStyle::callout, QFont::Medium));
    setTextColour(m_placeholderText, muted);
    column->addWidget(m_placeholderIcon, 0, Qt::AlignHCenter);
    column->addWidget(m_placeholderText, 0, Qt::AlignHCenter);
    column->addStretch(1);

    m_mail = new MailDetail(this);
    m_contact = new ContactDetail(this);
    addWidget(m_placeholder);
    addWidget(m_mail);
    addWidget(m_contact);
    showPlaceholder(MailSection::inbox);
}

void DetailColumn::showContact(const PrivateContact& contact)
{
    m_contact->setContact(contact);
    setCurrentWidget(m_contact);
}

void DetailColumn::showMail(const PrivateMail& mail)
{
    m_mail->setMail(mail);
    setCurrentWidget(m_mail);
}

void DetailColumn::showPlaceholder(MailSection section)
{
    const bool contacts = section == MailSection::contacts;
    // The contacts section gets the person icon and the friend prompt; every other section gets
    // the envelope and the mail prompt.
    m_placeholderIcon->setSymbol(
        contacts ? QStringLiteral("person.text.rectangle") : QStringLiteral("envelope"), accent, 30);
    m_placeholderText->setText(contacts ? QStringLiteral("Bir arkadaş seç")
                                        : QStringLiteral("Bir ileti seç"));
    setCurrentWidget(m_placeholder);
}

QString DetailColumn::placeholderText() const
{
    // Returns "" while the mail or contact page is current, so the text reveals whether the
    // placeholder is showing.
    return currentWidget() == m_placeholder ? m_placeholderText->text() : QString();
}
