#pragma once

// The screen shown instead of the mailbox when the vault is on the disk but its key is not in the
// keyring (or does not open it) and a recovery file lies beside it: it says what happened and takes
// the recovery code. A correct code opens the mailbox as before; a wrong one is reported and changes
// nothing. The store delays the next attempt after a wrong code.

#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

class ErrorLine;
class PrivateStore;
class QLineEdit;
class QPushButton;

class RecoveryPrompt : public QWidget
{
    Q_OBJECT
public:
    explicit RecoveryPrompt(PrivateStore* store, QWidget* parent = nullptr);

    QLineEdit* codeField() const { return m_field; }
    QPushButton* recoverButton() const { return m_button; }
    ErrorLine* errorLine() const { return m_error; }

    // The button's action, also Return in the field.
    void recover();
    QCoro::Task<void> recoverNow();

private:
    void showState();

    QPointer<PrivateStore> m_store;
    bool m_running = false;
    QLineEdit* m_field;
    ErrorLine* m_error;
    QPushButton* m_button;
};
