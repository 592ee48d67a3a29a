#pragma once

// The rename sheet: the user's own name for a contact, typed on this device and kept there. It
// starts with the current name; saving an empty field clears it. A refused name (too long, a control
// character) keeps the sheet open with the store's notice; a stored one closes it. Window-modal,
// shown without a nested event loop.

#include "storage/PrivateState.h"

#include <QDialog>
#include <QPointer>

#include <qcorotask.h>

class ErrorLine;
class PrivateStore;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class RenameSheet : public QDialog
{
    Q_OBJECT
public:
    RenameSheet(PrivateStore* store, PrivateContact contact, QWidget* parent = nullptr);

    // "Kaydet", also Return.
    void save();
    // "Vazgeç" and Escape: the notice goes, then the sheet.
    void cancel();

    const PrivateContact& contact() const { return m_contact; }
    QLineEdit* nameField() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    ErrorLine* errorLine() const { return m_error; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildIntroduction(QVBoxLayout* column);
    void buildField(QVBoxLayout* column);
    void buildButtons(QVBoxLayout* column);
    QCoro::Task<void> saveAndClose();
    void showNotice();

    QPointer<PrivateStore> m_store;
    PrivateContact m_contact;
    QLineEdit* m_field;
    ErrorLine* m_error;
    QPushButton* m_cancel;
    QPushButton* m_save;
    bool m_saving = false;
};
