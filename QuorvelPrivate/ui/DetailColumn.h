/*
 * Declares the stacked right column. The show calls switch pages, and the accessors expose each
 * page and the placeholder's current text.
 */
#pragma once

// The right column: the selected contact, else the selected mail, else a placeholder.

#include "storage/PrivateState.h"
#include "ui/MailSection.h"

#include <QStackedWidget>

class ContactDetail;
class MailDetail;
class QLabel;
class DecorativeIcon;

class DetailColumn : public QStackedWidget
{
    Q_OBJECT
public:
    explicit DetailColumn(QWidget* parent = nullptr);

    void showContact(const PrivateContact& contact);
    void showMail(const PrivateMail& mail);
    void showPlaceholder(MailSection section);

    MailDetail* mailDetail() const { return m_mail; }
    ContactDetail* contactDetail() const { return m_contact; }
    QWidget* placeholder() const { return m_placeholder; }
    QString placeholderText() const;

private:
    // The pages are children of the stack and are created once in the constructor; none is ever
    // null after construction.
    MailDetail* m_mail;
    ContactDetail* m_contact;
    QWidget* m_placeholder;
    DecorativeIcon* m_placeholderIcon;
    QLabel* m_placeholderText;
};
