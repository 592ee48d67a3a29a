#pragma once

// The selected contact: its short name, whether its fingerprint was compared, the fingerprint, and
// the buttons to write to it and to verify it.

#include "storage/PrivateState.h"

#include <QScrollArea>

class FingerprintBox;
class HeadingLabel;
class QLabel;
class QPushButton;

class ContactDetail : public QScrollArea
{
    Q_OBJECT
public:
    explicit ContactDetail(QWidget* parent = nullptr);

    void setContact(const PrivateContact& contact);
    const std::optional<PrivateContact>& contact() const { return m_contact; }

    HeadingLabel* title() const { return m_title; }
    QLabel* status() const { return m_status; }
    FingerprintBox* fingerprintBox() const { return m_fingerprint; }
    QPushButton* writeButton() const { return m_write; }
    QPushButton* verifyButton() const { return m_verify; }

Q_SIGNALS:
    void writeClicked(const PrivateContact& contact);
    void verifyClicked(const PrivateContact& contact);

private:
    std::optional<PrivateContact> m_contact;
    HeadingLabel* m_title;
    QLabel* m_status;
    FingerprintBox* m_fingerprint;
    QPushButton* m_write;
    QPushButton* m_verify;
};
