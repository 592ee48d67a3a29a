#pragma once

// The selected mail in full: title, sender or "Gönderilen" with the date, body, the peer's
// fingerprint, and the answer buttons of a pending friend request or the delivery state.

#include "storage/PrivateState.h"
#include "store/PrivateStore.h"
#include "ui/ContactNames.h"

#include <QScrollArea>

class FingerprintBox;
class HeadingLabel;
class QLabel;
class QPushButton;
class QVBoxLayout;
class DecorativeIcon;

class MailDetail : public QScrollArea
{
    Q_OBJECT
public:
    explicit MailDetail(QWidget* parent = nullptr);

    void setMail(const PrivateMail& mail);
    // Whom the sender and recipient lines name, and which sent mails cannot be delivered; both are
    // read by the next `setMail`.
    void setNames(ContactNames names) { m_names = std::move(names); }
    void setUndeliverable(QHash<QUuid, Undeliverable> entries) { m_undeliverable = std::move(entries); }
    const std::optional<PrivateMail>& mail() const { return m_mail; }

    HeadingLabel* title() const { return m_title; }
    QLabel* sender() const { return m_sender; }
    QLabel* date() const { return m_date; }
    QLabel* body() const { return m_body; }
    FingerprintBox* fingerprintBox() const { return m_fingerprint; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* declineButton() const { return m_decline; }
    QLabel* requestLine() const { return m_requestLine; }
    QLabel* pendingLine() const { return m_pendingLine; }
    // A sent mail's recipient: name or fingerprint form, and the code it was addressed to.
    QLabel* recipient() const { return m_recipient; }
    // Why a sent mail cannot be delivered.
    QLabel* undeliverableLine() const { return m_undeliverableLine; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Names the sender of a received mail, when it is a contact.
    QPushButton* renameButton() const { return m_rename; }
    QPushButton* replyButton() const { return m_reply; }

    // Shows "Yanıtla" for a received message whose sender's code is known; call after `setMail`.
    void setReplyable(bool replyable);

Q_SIGNALS:
    void acceptClicked(const PrivateMail& mail);
    void declineClicked(const PrivateMail& mail);
    void cancelClicked(const PrivateMail& mail);
    void renameClicked(const PrivateContact& contact);
    void replyClicked(const PrivateMail& mail);

private:
    void buildMail(QVBoxLayout* column);
    void buildStatus(QVBoxLayout* column);
    void buildActions(QVBoxLayout* column);
    void connectButtons();

    std::optional<PrivateMail> m_mail;
    HeadingLabel* m_title;
    DecorativeIcon* m_senderIcon;
    QLabel* m_sender;
    QLabel* m_date;
    QLabel* m_body;
    FingerprintBox* m_fingerprint;
    QWidget* m_answers;
    QPushButton* m_accept;
    QPushButton* m_decline;
    QLabel* m_requestLine;
    QLabel* m_pendingLine;
    QLabel* m_recipient;
    QLabel* m_undeliverableLine;
    QPushButton* m_cancel;
    QPushButton* m_rename;
    ContactNames m_names;
    QHash<QUuid, Undeliverable> m_undeliverable;
    QPushButton* m_reply;
};
