#pragma once

// The recovery code sheet: shows a new recovery code once, with the advice to write it down, then
// asks for it to be typed back. Only a code typed back correctly is handed to the store, which writes
// the recovery file; closing the sheet before that forgets the code and changes nothing. The code is
// never logged and lives only in this sheet.
//
// Also here: the texts for what is wrong with a typed code, shared by every field that takes one.

#include "crypto/RecoveryCode.h"

#include <QDialog>
#include <QPointer>

#include <qcorotask.h>

class ErrorLine;
class PrivateStore;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The error line's text for a typed code: empty while the code reads well (or is still being typed
// and nothing is wrong so far, when `typing`).
QString recoveryCodeProblem(const RecoveryCodeReading& reading, bool typing);

class RecoveryCodeSheet : public QDialog
{
    Q_OBJECT
public:
    // `code` is the one shown; the product passes RecoveryCode::generate().
    RecoveryCodeSheet(PrivateStore* store, RecoveryCode code, QWidget* parent = nullptr);

    // "Yazdım, devam et": to the confirmation.
    void showConfirmation();
    // "Koda geri dön".
    void showCode();
    // "Kaydet", also Return on the confirmation: checks the typed code, then saves it.
    void save();
    QCoro::Task<void> saveAndClose();

    bool isConfirming() const;
    QLabel* codeLabel() const { return m_codeLabel; }
    QLineEdit* confirmationField() const { return m_field; }
    QPushButton* continueButton() const { return m_continue; }
    QPushButton* saveButton() const { return m_save; }
    ErrorLine* errorLine() const { return m_error; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildCodePage();
    QWidget* buildConfirmationPage();
    void buildButtons(QVBoxLayout* column);
    void showState();

    QPointer<PrivateStore> m_store;
    RecoveryCode m_code;
    bool m_saving = false;
    QStackedWidget* m_pages;
    QLabel* m_codeLabel;
    QLineEdit* m_field;
    ErrorLine* m_error;
    QPushButton* m_continue;
    QPushButton* m_save;
};
