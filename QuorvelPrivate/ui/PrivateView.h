#pragma once

// The window's content. It shows the enrolment screen while the store has no mail code and the
// mailbox once it has one; it redraws from the store's change signals and from its own view
// state, and every action ends in a store operation. It starts the store's `start` task when it is
// first shown and cancels it when it goes away.

#include "common/Cancellation.h"
#include "common/Timings.h"
#include "storage/PrivateState.h"
#include "ui/MailSection.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

class DetailColumn;
class EnrolmentScreen;
class ListColumn;
class MailToolbar;
class NoticeBanner;
class PrivateStore;
class PrivateViewState;
class QAction;
class QDialog;
class QStackedWidget;
class RecoveryPrompt;
class Sidebar;

class PrivateView : public QWidget
{
    Q_OBJECT
public:
    PrivateView(PrivateStore* store, Timings timings = {}, QWidget* parent = nullptr);
    ~PrivateView() override;

    PrivateViewState* page() const { return m_page; }

    // One action per command, shared by the menu, the buttons and the shortcut.
    QAction* refreshAction() const { return m_refresh; }
    QAction* composeAction() const { return m_compose; }
    // "Kurtarma kodu oluştur…" and "Taşıma dosyası oluştur…" (PrivateViewRecovery.cpp).
    QAction* recoveryCodeAction() const { return m_recoveryCode; }
    QAction* moveFileAction() const { return m_moveFile; }

    // Opens the recovery code sheet with a new code (after enrolment, and from the menu).
    void openRecoveryCode();
    // Opens the sheet that restores a mailbox from a move file (the enrolment screen's button).
    void openRestore();
    // Writes the move file to `path` (the menu asks for it); the outcome is the banner's notice.
    void saveMoveFile(const QString& path);
    // The open recovery code or restore sheet, and the recovery screen (tests and screenshots).
    QWidget* recoverySheet() const { return m_recoverySheet; }
    RecoveryPrompt* recoveryPrompt() const { return m_recoveryPrompt; }

    // Opens the compose sheet; the notice is cleared first.
    void openCompose(const std::optional<PrivateContact>& contact = std::nullopt, bool request = false);
    // Opens the compose sheet addressed to the sender of `mail`, its subject prefixed once with "Ynt: ";
    // does nothing when the sender's code is unknown.
    void openReply(const PrivateMail& mail);
    // Opens the verification sheet of `contact`; the notice is cleared first.
    void openVerify(const PrivateContact& contact);
    // Opens the rename sheet of `contact`; the notice is cleared first.
    void openRename(const PrivateContact& contact);
    // Asks whether the sending of `mail` is to be cancelled; a yes removes it from the outbox.
    void confirmCancel(const PrivateMail& mail);
    // The open rename sheet and cancel question, if any (tests and screenshots).
    QWidget* renameSheet() const { return m_renameSheet; }
    QWidget* cancelQuestion() const { return m_cancelQuestion; }
    // The code copy of the code box: copies the code and shows the checkmark for a while.
    void copyCode();
    // What a click on a section does.
    void selectSection(MailSection section);

    // The pieces, for tests and screenshots.
    EnrolmentScreen* enrolment() const { return m_enrolment; }
    QWidget* mailbox() const { return m_mailbox; }
    Sidebar* sidebar() const { return m_sidebar; }
    MailToolbar* toolbar() const { return m_toolbar; }
    ListColumn* listing() const { return m_listing; }
    DetailColumn* inspector() const { return m_inspector; }
    NoticeBanner* banner() const { return m_banner; }
    QWidget* sheetWidget() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The constructor's steps, in this order: the widgets exist before the connections that use them,
    // and the recovery's slots on the store (buildLayout) run before the view's.
    void createActions();
    void buildLayout();
    void connectUser();
    void connectStore(PrivateStore* store);
    void connectState();

    void showRoot();
    void showActions();
    void showSection();
    void showLists();
    void showSelection();
    void showDetail();
    void showBanner();
    void showNames();
    void presentSheet();
    void setUpRecovery();
    void openRecoveryCodeSheet(Qt::WindowModality modality);
    void showRecoverySheet(QDialog* sheet, Qt::WindowModality modality);

    QCoro::Task<void> runStart();
    QCoro::Task<void> resetCopiedLater();

    QPointer<PrivateStore> m_store;
    Timings m_timings;
    PrivateViewState* m_page;
    CancellationToken m_lifetime;
    bool m_started = false;

    QAction* m_refresh;
    QAction* m_compose;
    QStackedWidget* m_root;
    EnrolmentScreen* m_enrolment;
    QWidget* m_mailbox;
    Sidebar* m_sidebar;
    MailToolbar* m_toolbar;
    ListColumn* m_listing;
    DetailColumn* m_inspector;
    NoticeBanner* m_banner;
    QPointer<QWidget> m_sheet;
    QPointer<QWidget> m_renameSheet;
    QPointer<QWidget> m_cancelQuestion;
    QAction* m_recoveryCode = nullptr;
    QAction* m_moveFile = nullptr;
    RecoveryPrompt* m_recoveryPrompt = nullptr;
    QPointer<QWidget> m_recoverySheet;
};
