#pragma once

// The verification sheet: the user types the fingerprint a friend read out, and the store compares
// it with the contact's keys. A match closes the sheet; a mismatch keeps the text for correction
// and shows the store's notice. Window-modal, shown without a nested event loop.

#include "storage/PrivateState.h"
#include "ui/VerificationDraft.h"

#include <QDialog>
#include <QPointer>

#include <qcorotask.h>

class ErrorLine;
class PrivateStore;
class QLineEdit;
class QPushButton;

class VerifyPrivateContact : public QDialog
{
    Q_OBJECT
public:
    VerifyPrivateContact(PrivateStore* store, PrivateContact contact, QWidget* parent = nullptr);

    // "Doğrula", also Return.
    void verify();
    QCoro::Task<void> verifyAndClose();
    // "Vazgeç" and Escape: the notice goes, then the sheet.
    void cancel();

    VerificationDraft* verification() const { return m_verification; }
    QLineEdit* fingerprintField() const { return m_field; }
    QPushButton* verifyButton() const { return m_verify; }
    QPushButton* cancelButton() const { return m_cancel; }
    ErrorLine* errorLine() const { return m_error; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showState();

    QPointer<PrivateStore> m_store;
    PrivateContact m_contact;
    VerificationDraft* m_verification;
    QLineEdit* m_field;
    ErrorLine* m_error;
    QPushButton* m_cancel;
    QPushButton* m_verify;
};
