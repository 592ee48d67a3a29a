#pragma once

// The sheet of a fresh installation that restores a mailbox from a move file: the file, the recovery
// code, and the warning that the old computer must not run this identity any more. The store checks
// the file and the code before it writes anything; a refusal is shown here and changes nothing.

#include <QDialog>
#include <QPointer>

#include <qcorotask.h>

class ErrorLine;
class PrivateStore;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class RestoreSheet : public QDialog
{
    Q_OBJECT
public:
    RestoreSheet(PrivateStore* store, QWidget* parent = nullptr);

    // The file to restore from (the "Dosya seç…" button sets it through a file dialog).
    void setFile(const QString& path);
    const QString& file() const { return m_file; }

    // "Geri yükle", also Return.
    void restore();
    QCoro::Task<void> restoreAndClose();

    QLineEdit* codeField() const { return m_field; }
    QPushButton* restoreButton() const { return m_restore; }
    ErrorLine* errorLine() const { return m_error; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildIntroduction(QVBoxLayout* column);
    void buildFileRow(QVBoxLayout* column);
    void buildCodeField(QVBoxLayout* column);
    void buildButtons(QVBoxLayout* column);
    void showState();

    QPointer<PrivateStore> m_store;
    QString m_file;
    bool m_running = false;
    QLabel* m_fileLabel;
    QLineEdit* m_field;
    ErrorLine* m_error;
    QPushButton* m_restore;
};
