#pragma once

// The screen of a device without a mail code: the navy panel with the product mark, and the form
// that takes the twelve-digit enrolment code (and, without built-in settings, the issuer's address
// and key) and starts the store's enrolment. The fields are bound to the store's input fields.

#include <QPointer>
#include <QWidget>

class ErrorLine;
class PrivateStore;
class ProgressIndicator;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class EnrolmentScreen : public QWidget
{
    Q_OBJECT
public:
    explicit EnrolmentScreen(PrivateStore* store, QWidget* parent = nullptr);

    QLineEdit* endpointField() const { return m_endpoint; }
    QLineEdit* issuerKeyField() const { return m_issuerKey; }
    QLineEdit* codeField() const { return m_code; }
    QPushButton* activateButton() const { return m_button; }
    ErrorLine* errorLine() const { return m_error; }
    // "Taşıma dosyasından geri yükle": a fresh installation takes over a mailbox from a move file.
    QPushButton* restoreButton() const { return m_restore; }

    // The button's action, also taken by Return anywhere on the screen.
    void activate();

Q_SIGNALS:
    void restoreRequested();

private:
    QWidget* buildPanel();
    QWidget* buildFormArea();
    void buildFields(QWidget* form, QVBoxLayout* column);
    void buildButtons(QWidget* form, QVBoxLayout* column);
    void connectFields(PrivateStore* store);
    void showStore();

    QPointer<PrivateStore> m_store;
    QWidget* m_endpointGroup;
    QLineEdit* m_endpoint;
    QLineEdit* m_issuerKey;
    QLineEdit* m_code;
    ErrorLine* m_error;
    QPushButton* m_button;
    ProgressIndicator* m_progress;
    QLabel* m_buttonText;
    QPushButton* m_restore;
};
