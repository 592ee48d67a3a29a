/*
 * Builds the window content: a stack that shows the enrolment screen, the mailbox (sidebar,
 * toolbar, list and detail columns) or the recovery prompt. User clicks change either the store or
 * the view state in m_page. Signals from both lead to show* methods, which read the current store
 * and state again and push them into the widgets. The compose and verify sheets follow m_page's
 * sheet through presentSheet. The rename sheet and the cancel question are separate window-modal
 * dialogs. The store's start task runs once, on first show, and is cancelled through m_lifetime
 * when the view is destroyed.
 */
#include "ui/PrivateView.h"

#include "common/Sleep.h"
#include "store/PrivateStore.h"
#include "ui/Accessibility.h"
#include "ui/ComposePrivateMail.h"
#include "ui/ContactDetail.h"
#include "ui/ContactListModel.h"
#include "ui/ContactNames.h"
#include "ui/DetailColumn.h"
#include "ui/EnrolmentScreen.h"
#include "ui/ListColumn.h"
#include "ui/MailDetail.h"
#include "ui/MailListModel.h"
#include "ui/MailToolbar.h"
#include "ui/NoticeBanner.h"
#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"
#include "ui/PrivateViewState.h"
#include "ui/RecoveryPrompt.h"
#include "ui/RenameSheet.h"
#include "ui/SheetStyle.h"
#include "ui/Sidebar.h"
#include "ui/VerifyPrivateContact.h"
#include "ui/ViewHelpers.h"
#include "ui/texts/ContactTexts.h"
#include "ui/texts/MailTexts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace PrivatePalette;

namespace {
// A one-pixel rule drawn by filling its Window palette role with the `line` colour.
QWidget* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* rule = new QWidget(parent);
    if (orientation == Qt::Horizontal)
        rule->setFixedHeight(1);
    else
        rule->setFixedWidth(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, line);
    rule->setPalette(palette);
    return rule;
}
} // namespace

// The order matters. Actions come first, because the sidebar and toolbar take them. Widgets must
// exist before they are connected. The show* calls at the end then copy the store's current state,
// since the signals only report later changes.
PrivateView::PrivateView(PrivateStore* store, Timings timings, QWidget* parent)
    : QWidget(parent), m_store(store), m_timings(timings), m_page(new PrivateViewState(this))
{
    PrivateAccessibility::install();
    setObjectName(QStringLiteral("private-view"));
    setMinimumSize(size::contentMinimumWidth, size::contentMinimumHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, surface);
    setPalette(palette);

    createActions();
    buildLayout();
    connectUser();
    connectStore(store);
    connectState();

    showNames();
    m_sidebar->setFingerprint(store->fingerprint());
    m_toolbar->setConnectionStatus(store->connectionStatus());
    showRoot();
    showActions();
    showSection();
    showBanner();
}

void PrivateView::createActions()
{
    m_refresh = new QAction(QStringLiteral("Eşlerle eşitle"), this);
    m_refresh->setObjectName(QStringLiteral("refresh-action"));
    m_refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_refresh->setShortcutContext(Qt::WindowShortcut);
    m_refresh->setIcon(PrivateIcons::icon(QStringLiteral("arrow.clockwise"), ink, 15));
    // The guard matters because showActions also enables the action while the store is restoring
    // and has no code yet.
    connect(m_refresh, &QAction::triggered, this, [this] {
        if (m_store && m_store->code())
            m_store->refresh();
    });
    m_compose = new QAction(QStringLiteral("Yeni ileti"), this);
    m_compose->setObjectName(QStringLiteral("compose-action"));
    m_compose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    m_compose->setShortcutContext(Qt::WindowShortcut);
    connect(m_compose, &QAction::triggered, this, [this] {
        if (m_store && m_store->code())
            openCompose();
    });
    // Added to the view so their window-wide shortcuts are active.
    addAction(m_refresh);
    addAction(m_compose);
}

void PrivateView::buildLayout()
{
    m_root = new QStackedWidget(this);
    m_enrolment = new EnrolmentScreen(m_store, m_root);

    m_mailbox = new QWidget(m_root);
    m_mailbox->setObjectName(QStringLiteral("mailbox"));
    auto* mailboxRow = new QHBoxLayout(m_mailbox);
    mailboxRow->setContentsMargins(0, 0, 0, 0);
    mailboxRow->setSpacing(0);
    m_sidebar = new Sidebar(m_compose, m_mailbox);
    auto* main = new QVBoxLayout;
    main->setSpacing(0);
    m_toolbar = new MailToolbar(m_refresh, m_mailbox);
    m_listing = new ListColumn(m_mailbox);
    m_inspector = new DetailColumn(m_mailbox);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    // The list keeps its own width, and the detail column takes any extra.
    columns->addWidget(m_listing, 0);
    columns->addWidget(divider(Qt::Vertical, m_mailbox));
    columns->addWidget(m_inspector, 1);
    main->addWidget(m_toolbar);
    main->addWidget(divider(Qt::Horizontal, m_mailbox));
    main->addLayout(columns, 1);
    mailboxRow->addWidget(m_sidebar);
    mailboxRow->addLayout(main, 1);

    m_root->addWidget(m_enrolment);
    m_root->addWidget(m_mailbox);
    setUpRecovery();
    auto* rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(m_root);

    // The banner is not in a layout. It floats over the view and is placed by showBanner and
    // resizeEvent.
    m_banner = new NoticeBanner(this);
    FocusRing::install(this); // after the banner: the ring is drawn above everything
}

// What the user does.
void PrivateView::connectUser()
{
    connect(m_sidebar, &Sidebar::sectionClicked, this, &PrivateView::selectSection);
    connect(m_sidebar, &Sidebar::copyCodeRequested, this, &PrivateView::copyCode);
    connect(m_sidebar, &Sidebar::copyFingerprintRequested, this, [this] {
        if (m_store && m_store->fingerprint())
            copy(*m_store->fingerprint());
    });
    connect(m_toolbar, &MailToolbar::friendRequestClicked, this, [this] { openCompose(std::nullopt, true); });
    // Clicks only change the view state; connectState turns that change into a redraw.
    connect(m_listing, &ListColumn::mailClicked, this,
            [this](const QUuid& id) { m_page->setSelectedMailID(id); });
    connect(m_listing, &ListColumn::contactClicked, this,
            [this](const QString& id) { m_page->setSelectedContactID(id); });
    connect(m_inspector->mailDetail(), &MailDetail::acceptClicked, this, [this](const PrivateMail& mail) {
        if (m_store)
            m_store->accept(mail);
    });
    connect(m_inspector->mailDetail(), &MailDetail::declineClicked, this, [this](const PrivateMail& mail) {
        if (m_store)
            m_store->decline(mail);
    });
    connect(m_inspector->contactDetail(), &ContactDetail::writeClicked, this,
            [this](const PrivateContact& contact) { openCompose(contact, false); });
    connect(m_inspector->contactDetail(), &ContactDetail::verifyClicked, this, &PrivateView::openVerify);
    connect(m_inspector->contactDetail(), &ContactDetail::renameClicked, this, &PrivateView::openRename);
    connect(m_inspector->mailDetail(), &MailDetail::renameClicked, this, &PrivateView::openRename);
    connect(m_listing, &ListColumn::renameContactRequested, this, &PrivateView::openRename);
    connect(m_inspector->mailDetail(), &MailDetail::cancelClicked, this, &PrivateView::confirmCancel);
    // The banner hides when the store's noticeChanged leads to showBanner.
    connect(m_banner, &NoticeBanner::closeClicked, this, [this] {
        if (m_store)
            m_store->dismissNotice();
    });
}

// What the store publishes.
void PrivateView::connectStore(PrivateStore* store)
{
    // The code decides the root screen, whether the actions are enabled and whether a banner may
    // show.
    connect(store, &PrivateStore::codeChanged, this, [this] {
        showRoot();
        showActions();
        showBanner();
    });
    // isRestoring is part of the enrolment test in showRoot.
    connect(store, &PrivateStore::isRestoringChanged, this, &PrivateView::showRoot);
    connect(store, &PrivateStore::fingerprintChanged, this,
            [this] { m_sidebar->setFingerprint(m_store->fingerprint()); });
    connect(store, &PrivateStore::connectionStatusChanged, this,
            [this] { m_toolbar->setConnectionStatus(m_store->connectionStatus()); });
    connect(store, &PrivateStore::isSyncingChanged, this, &PrivateView::showActions);
    connect(store, &PrivateStore::noticeChanged, this, &PrivateView::showBanner);
    // Names and codes come with contacts (names), received mail and resolved recipients (codes).
    connect(store, &PrivateStore::contactsChanged, this, &PrivateView::showNames);
    connect(store, &PrivateStore::inboxChanged, this, &PrivateView::showNames);
    connect(store, &PrivateStore::sentChanged, this, &PrivateView::showNames);
    // The undeliverable set reaches both the list and the mail detail before the detail is drawn
    // again.
    connect(store, &PrivateStore::undeliverableChanged, this, [this] {
        m_listing->setUndeliverable(m_store->undeliverable());
        m_inspector->mailDetail()->setUndeliverable(m_store->undeliverable());
        showDetail();
    });
    // Each list redraws only the sections that show it: a 10,000-mail inbox is not filtered again
    // because a contact changed.
    connect(store, &PrivateStore::inboxChanged, this, [this] {
        // Other sections do not show the inbox, so only the sidebar's count of pending requests is
        // updated.
        if (m_page->section() == MailSection::inbox || m_page->section() == MailSection::requests)
            showLists(); // counts the pending requests too
        else
            m_sidebar->setPendingRequests(pendingRequestCount(m_store->inbox()));
    });
    connect(store, &PrivateStore::sentChanged, this, [this] {
        if (m_page->section() == MailSection::sent)
            showLists();
    });
    connect(store, &PrivateStore::contactsChanged, this, [this] {
        if (m_page->section() == MailSection::contacts)
            showLists();
    });
}

// What the window itself remembers.
void PrivateView::connectState()
{
    connect(m_page, &PrivateViewState::sectionChanged, this, &PrivateView::showSection);
    connect(m_page, &PrivateViewState::selectedMailIDChanged, this, &PrivateView::showSelection);
    connect(m_page, &PrivateViewState::selectedContactIDChanged, this, &PrivateView::showSelection);
    // The sheet also decides the banner, which stays hidden while a sheet is open.
    connect(m_page, &PrivateViewState::sheetChanged, this, [this] {
        presentSheet();
        showBanner();
    });
    connect(m_page, &PrivateViewState::codeCopiedChanged, this,
            [this] { m_sidebar->setCopied(m_page->codeCopied()); });
}

PrivateView::~PrivateView()
{
    // Ends the start task and any pending checkmark reset.
    m_lifetime.cancel();
    // The sheet's parent is window(), not this view, so it is deleted here explicitly.
    if (m_sheet)
        delete m_sheet.data();
}

void PrivateView::openCompose(const std::optional<PrivateContact>& contact, bool request)
{
    if (m_store)
        m_store->dismissNotice();
    // Setting the sheet leads to presentSheet through sheetChanged.
    m_page->setSheet(PrivateSheet::compose(contact, request));
}

void PrivateView::openReply(const PrivateMail& mail)
{
    const std::optional<QString> code = m_store ? m_store->replyCode(mail) : std::nullopt;
    if (!code)
        return;
    openCompose();
    // The cast makes prefill happen only if m_sheet holds a compose dialog once openCompose
    // returns.
    if (auto* compose = qobject_cast<ComposePrivateMail*>(m_sheet.data()))
        compose->prefill(*code, mailText::replySubject(mail.subject));
}

void PrivateView::openVerify(const PrivateContact& contact)
{
    if (m_store)
        m_store->dismissNotice();
    m_page->setSheet(PrivateSheet::verify(contact));
}

void PrivateView::openRename(const PrivateContact& contact)
{
    if (!m_store)
        return;
    m_store->dismissNotice();
    // Only one rename sheet at a time: an earlier one is closed first.
    if (m_renameSheet)
        m_renameSheet->close();
    auto* sheet = new RenameSheet(m_store, contact, window());
    sheet->setObjectName(QStringLiteral("rename-sheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_renameSheet = sheet;
    // The banner is checked again both when the sheet finishes and when it is destroyed, so it can
    // return once the sheet is gone.
    connect(sheet, &QDialog::finished, this, [this] { showBanner(); });
    connect(sheet, &QObject::destroyed, this, [this] { showBanner(); });
    sheetStyle::present(sheet, window());
    // Hides the banner now that m_renameSheet is set.
    showBanner();
}

void PrivateView::confirmCancel(const PrivateMail& mail)
{
    // While a question is tracked, a second cancel request is ignored.
    if (!m_store || m_cancelQuestion)
        return;
    auto* question = new QMessageBox(QMessageBox::Question, contactText::cancelSending(),
                                     contactText::cancelQuestion(), QMessageBox::NoButton, window());
    question->setObjectName(QStringLiteral("cancel-sending-question"));
    question->setTextFormat(Qt::PlainText);
    QPushButton* yes = question->addButton(contactText::cancelSending(), QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("confirm"));
    QPushButton* no = question->addButton(contactText::keepSending(), QMessageBox::RejectRole);
    no->setObjectName(QStringLiteral("keep"));
    // Enter and Escape both keep sending. Only an explicit click on the destructive button
    // cancels.
    question->setDefaultButton(no);
    question->setEscapeButton(no);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    m_cancelQuestion = question;
    // Only the id is captured, not a reference to `mail`.
    const QUuid id = mail.id;
    connect(question, &QMessageBox::buttonClicked, this, [this, yes, id](QAbstractButton* button) {
        if (button == yes && m_store)
            m_store->cancel(id); // runs on by itself; a failed write shows in the banner
    });
    // open() shows the window-modal question without blocking; the answer arrives through
    // buttonClicked.
    question->open();
}

void PrivateView::copyCode()
{
    if (!m_store || !m_store->code())
        return;
    copy(*m_store->code());
    m_page->setCodeCopied(true);
    // The task is not awaited; it lowers the copied flag later by itself.
    resetCopiedLater();
}

QCoro::Task<void> PrivateView::resetCopiedLater()
{
    // The view may be destroyed during the sleep. The flag is only touched while `self` still
    // points to it.
    QPointer<PrivateView> self(this);
    try {
        co_await sleepFor(m_timings.copyCheckmark, m_lifetime);
    } catch (...) {
        // Interrupted: the flag goes down at once.
    }
    if (self)
        self->m_page->setCodeCopied(false);
}

void PrivateView::selectSection(MailSection section)
{
    // Both selections are cleared, so the new section starts with nothing selected.
    m_page->setSection(section);
    m_page->setSelectedMailID(std::nullopt);
    m_page->setSelectedContactID(std::nullopt);
}

void PrivateView::showEvent(QShowEvent* event)
{
    // A larger desktop font needs more room than the design's minimum: the window grows to hold it.
    setMinimumSize(
        layout()->minimumSize().expandedTo(QSize(size::contentMinimumWidth, size::contentMinimumHeight)));
    QWidget::showEvent(event);
    // Later shows only update the minimum size. The start task runs once.
    if (m_started)
        return;
    m_started = true;
    runStart();
}

QCoro::Task<void> PrivateView::runStart()
{
    // The store and token are copied into the coroutine before its first suspension.
    QPointer<PrivateStore> store = m_store;
    CancellationToken token = m_lifetime;
    if (!store)
        co_return;
    try {
        co_await store->start(token);
    } catch (...) {
        // Cancelled with the window, or the store gave up: either way there is nothing to show.
    }
}

void PrivateView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A floating banner has to be placed again whenever the view changes size.
    if (m_banner->isVisible())
        m_banner->place(rect());
}

void PrivateView::showRoot()
{
    // While the vault is still being read, an empty mailbox stands in: an enrolled user never sees
    // the enrolment screen flash by.
    const bool enrolled = m_store && (m_store->code().has_value() || m_store->isRestoring());
    QWidget* screen = enrolled ? m_mailbox : m_enrolment;
    // A recovery offer takes the place of both the mailbox and the enrolment screen.
    if (m_store && m_store->isRecoveryOffered())
        screen = m_recoveryPrompt;
    const bool switched = m_root->currentWidget() != screen;
    m_root->setCurrentWidget(screen);
    // With no code, the sidebar gets an empty text.
    m_sidebar->setCode(m_store && m_store->code() ? *m_store->code() : QString());
    // The keyboard starts where the work is: the code field, or the list.
    // The lists arrive right after the code, so the focus moves once they are shown.
    if (switched || !m_root->focusWidget()) {
        // Queued, so it runs after the current signal work. By then the lists may be shown, and
        // only a visible view takes the focus.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_root->currentWidget() == m_enrolment)
                    m_enrolment->codeField()->setFocus();
                else if (m_listing->mailView()->isVisible())
                    m_listing->mailView()->setFocus();
                else if (m_listing->contactView()->isVisible())
                    m_listing->contactView()->setFocus();
            },
            Qt::QueuedConnection);
    }
}

void PrivateView::showActions()
{
    // While the vault is still being read, an empty mailbox stands in: an enrolled user never sees
    // the enrolment screen flash by.
    const bool enrolled = m_store && (m_store->code().has_value() || m_store->isRestoring());
    const bool syncing = m_store && m_store->isSyncing();
    // Refresh is disabled during a sync. Compose depends only on enrolment.
    m_refresh->setEnabled(enrolled && !syncing);
    m_compose->setEnabled(enrolled);
    m_toolbar->setSyncing(syncing);
}

void PrivateView::showSection()
{
    const MailSection section = m_page->section();
    m_sidebar->setSection(section);
    m_toolbar->setTitle(mailSection::title(section));
    m_listing->setSection(section);
    showLists();
}

void PrivateView::showLists()
{
    if (!m_store)
        return;
    m_sidebar->setPendingRequests(pendingRequestCount(m_store->inbox()));
    // Only one list is filled; the other is emptied, so neither keeps rows from an earlier
    // section.
    if (m_page->section() == MailSection::contacts) {
        m_listing->setContacts(m_store->contacts());
        m_listing->setMails({});
    } else {
        m_listing->setMails(shownMail(m_page->section(), m_store->inbox(), m_store->sent()));
        m_listing->setContacts({});
    }
    showSelection();
}

void PrivateView::showSelection()
{
    m_listing->setSelectedMail(m_page->selectedMailID());
    m_listing->setSelectedContact(m_page->selectedContactID());
    showDetail();
}

void PrivateView::showDetail()
{
    const MailSection section = m_page->section();
    // In the contacts section a selected contact wins. If its ID is not in the contact model, the
    // selected mail is tried next.
    if (section == MailSection::contacts && m_page->selectedContactID()) {
        if (auto row = m_listing->contactModel()->rowOf(*m_page->selectedContactID())) {
            m_inspector->showContact(m_listing->contactModel()->contact(*row));
            return;
        }
    }
    if (m_page->selectedMailID()) {
        // The lookup goes through the list's model, so a selected ID missing from the shown list
        // falls through to the placeholder.
        if (auto row = m_listing->mailModel()->rowOf(*m_page->selectedMailID())) {
            const PrivateMail& mail = m_listing->mailModel()->mail(*row);
            m_inspector->showMail(mail);
            // Reply is offered only when the store can give a reply code for this mail.
            m_inspector->mailDetail()->setReplyable(m_store && m_store->replyCode(mail).has_value());
            return;
        }
    }
    m_inspector->showPlaceholder(section);
}

void PrivateView::showNames()
{
    if (!m_store)
        return;
    // The names are rebuilt from the whole store and given to every widget that shows names.
    const ContactNames names = ContactNames::of(*m_store);
    m_listing->setNames(names);
    m_inspector->mailDetail()->setNames(names);
    m_inspector->contactDetail()->setNames(names);
    showDetail();
}

void PrivateView::showBanner()
{
    // Every condition must hold. A notice before enrolment, or while a compose, verify or rename
    // sheet is open, stays hidden until the last condition clears.
    const bool shown = m_store && m_store->notice() && m_store->code() && !m_page->sheet() && !m_renameSheet;
    m_banner->setText(shown ? *m_store->notice() : QString());
    m_banner->setVisible(shown);
    if (shown) {
        m_banner->place(rect());
        m_banner->raise();
    }
}

void PrivateView::presentSheet()
{
    // A sheet that is still open for an earlier state goes first.
    if (m_sheet) {
        QWidget* old = m_sheet.data();
        m_sheet.clear();
        // Disconnecting first keeps the old dialog's finished handler from running while it
        // closes.
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    const auto& sheet = m_page->sheet();
    // With no sheet in the state, only the old dialog is closed.
    if (!sheet || !m_store)
        return;
    QDialog* dialog = nullptr;
    if (sheet->kind == PrivateSheet::Kind::compose)
        dialog = new ComposePrivateMail(m_store, sheet->contact, sheet->friendRequest, window());
    else
        dialog = new VerifyPrivateContact(m_store, *sheet->contact, window());
    // The object name comes from the sheet's id, which ignores the contact.
    dialog->setObjectName(sheet->id());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_sheet = dialog;
    // However it closes, the window forgets it; nothing else runs.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // A dialog that is no longer current leaves the state alone, so a newer sheet is not
        // cleared by an older one.
        if (m_sheet == dialog) {
            m_sheet.clear();
            m_page->setSheet(std::nullopt);
        }
    });
    sheetStyle::present(dialog, window());
}
