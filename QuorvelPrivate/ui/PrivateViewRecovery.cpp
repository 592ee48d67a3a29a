// The window's part in recovery and moving: the recovery screen in the root stack, the recovery code
// sheet (after enrolment and from the menu), the move file's save dialog and the restore sheet.
#include "ui/PrivateView.h"

#include "store/PrivateStore.h"
#include "ui/EnrolmentScreen.h"
#include "ui/RecoveryCodeSheet.h"
#include "ui/RecoveryPrompt.h"
#include "ui/RestoreSheet.h"
#include "ui/SheetStyle.h"
#include "ui/texts/RecoveryTexts.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QStackedWidget>

void PrivateView::setUpRecovery()
{
    m_recoveryPrompt = new RecoveryPrompt(m_store, m_root);
    m_root->addWidget(m_recoveryPrompt);

    m_recoveryCode = new QAction(recoveryText::makeCodeAction(), this);
    m_recoveryCode->setObjectName(QStringLiteral("recovery-code-action"));
    connect(m_recoveryCode, &QAction::triggered, this, &PrivateView::openRecoveryCode);
    m_moveFile = new QAction(recoveryText::makeMoveFileAction(), this);
    m_moveFile->setObjectName(QStringLiteral("move-file-action"));
    connect(m_moveFile, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, recoveryText::moveFileDialogTitle(),
            QDir::home().filePath(recoveryText::moveFileDefaultName()), recoveryText::moveFileFilter());
        if (!path.isEmpty())
            saveMoveFile(path);
    });
    connect(m_enrolment, &EnrolmentScreen::restoreRequested, this, &PrivateView::openRestore);

    auto showActions = [this] {
        const bool enrolled = m_store && m_store->code().has_value();
        m_recoveryCode->setEnabled(enrolled);
        m_moveFile->setEnabled(enrolled);
    };
    showActions();
    if (!m_store)
        return;
    connect(m_store, &PrivateStore::recoveryOfferedChanged, this, &PrivateView::showRoot);
    connect(m_store, &PrivateStore::codeChanged, this, [this, showActions] {
        showActions();
        // An enrolment that has just completed (the store is busy only while it runs): the code is
        // made now, while the user is here, not when the keyring is already gone.
        if (m_store->code() && m_store->isBusy())
            // Not modal: the mailbox behind it stays usable, so nobody is forced through it.
            QMetaObject::invokeMethod(
                this, [this] { openRecoveryCodeSheet(Qt::NonModal); }, Qt::QueuedConnection);
    });
}

void PrivateView::openRecoveryCode()
{
    openRecoveryCodeSheet(Qt::WindowModal);
}

void PrivateView::openRecoveryCodeSheet(Qt::WindowModality modality)
{
    if (!m_store || !m_store->code() || m_recoverySheet)
        return;
    m_store->dismissNotice();
    auto* sheet = new RecoveryCodeSheet(m_store, RecoveryCode::generate(), window());
    sheet->setObjectName(QStringLiteral("recovery-code"));
    showRecoverySheet(sheet, modality);
}

void PrivateView::openRestore()
{
    if (!m_store || m_store->code() || m_recoverySheet)
        return;
    m_store->dismissNotice();
    auto* sheet = new RestoreSheet(m_store, window());
    sheet->setObjectName(QStringLiteral("restore"));
    showRecoverySheet(sheet, Qt::WindowModal);
}

void PrivateView::showRecoverySheet(QDialog* sheet, Qt::WindowModality modality)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(modality);
    m_recoverySheet = sheet;
    sheetStyle::present(sheet, window());
}

void PrivateView::saveMoveFile(const QString& path)
{
    // The outcome, success included, is the store's notice.
    if (m_store)
        m_store->writeMoveFile(path); // runs on by itself; holds the store weakly
}
