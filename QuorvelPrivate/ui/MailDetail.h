#pragma once

// The selected mail in full: title, sender or "Gönderilen" with the date, body, the peer's
// fingerprint, and the answer buttons of a pending friend request or the delivery state.

#include "storage/PrivateState.h"

#include <QScrollArea>

class FingerprintBox;
class HeadingLabel;
class QLabel;
class QPushButton;
class DecorativeIcon;

class MailDetail : public QScrollArea
{
    Q_OBJECT
public:
    explicit MailDetail(QWidget* parent = nullptr);

    void setMail(const PrivateMail& mail);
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

Q_SIGNALS:
    void acceptClicked(const PrivateMail& mail);
    void declineClicked(const PrivateMail& mail);

private:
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
};
