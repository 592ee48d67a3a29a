#pragma once

// The selected contact: the user's name for it (or its short fingerprint form) with its code,
// whether its fingerprint was compared, the fingerprint, and the buttons to write to it, to verify it
// and to rename it.

#include "storage/PrivateState.h"
#include "ui/ContactNames.h"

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
    // Whose codes the title shows; read by the next `setContact`.
    void setNames(ContactNames names) { m_names = std::move(names); }
    const std::optional<PrivateContact>& contact() const { return m_contact; }

    HeadingLabel* title() const { return m_title; }
    QLabel* status() const { return m_status; }
    FingerprintBox* fingerprintBox() const { return m_fingerprint; }
    QPushButton* writeButton() const { return m_write; }
    QPushButton* verifyButton() const { return m_verify; }
    QPushButton* renameButton() const { return m_rename; }

Q_SIGNALS:
    void writeClicked(const PrivateContact& contact);
    void verifyClicked(const PrivateContact& contact);
    void renameClicked(const PrivateContact& contact);

private:
    std::optional<PrivateContact> m_contact;
    HeadingLabel* m_title;
    QLabel* m_status;
    FingerprintBox* m_fingerprint;
    QPushButton* m_write;
    QPushButton* m_verify;
    QPushButton* m_rename;
    ContactNames m_names;
};
