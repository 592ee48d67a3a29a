#pragma once

// The compose sheet: a message or a friend request, to a contact or to a mail code typed here.
// It enables "Gönder" only for complete input, hands the texts to the store as typed, closes when
// the store queued the mail and otherwise stays open with the input and the store's notice.
// Window-modal, shown without a nested event loop.

#include "storage/PrivateState.h"
#include "ui/ComposeDraft.h"

#include <QDialog>
#include <QPointer>

#include <optional>

#include <qcorotask.h>

class ErrorLine;
class PrivateStore;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class ComposePrivateMail : public QDialog
{
    Q_OBJECT
public:
    ComposePrivateMail(PrivateStore* store, std::optional<PrivateContact> contact, bool friendRequest,
                       QWidget* parent = nullptr);

    // Whether the input is complete enough to send (texts trimmed, user-perceived characters).
    bool canSend() const;
    // The send button's action; returns as soon as the send has started.
    void submit();
    // "Vazgeç" and Escape: the notice goes, then the sheet.
    void cancel();
    // Fills the code and the subject as if typed (a reply), and puts the cursor in the message.
    void prefill(const QString& code, const QString& subject);

    ComposeDraft* draft() const { return m_draft; }
    QLineEdit* codeField() const { return m_code; }
    QLineEdit* subjectField() const { return m_subject; }
    QPlainTextEdit* bodyEditor() const { return m_body; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    ErrorLine* errorLine() const { return m_error; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildAddress(QVBoxLayout* column);
    void buildBody(QVBoxLayout* column);
    void buildButtons(QVBoxLayout* column);
    void connectSignals();
    void showState();
    QCoro::Task<void> runSend(QString code, QString subject, QString body);

    QPointer<PrivateStore> m_store;
    std::optional<PrivateContact> m_contact;
    bool m_friendRequest;
    ComposeDraft* m_draft;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_body;
    ErrorLine* m_error;
    QPushButton* m_cancel;
    QPushButton* m_send;
};
