/*
 * PrivateWindow wraps PrivateView as its central widget and adds the message commands, the menus,
 * desktop notifications and the window title. The constructor builds the view first, then the
 * actions, then the menus that reuse the view's refresh and recovery actions, then the notifier
 * and the signal connections. Only after that does it fill the title and the command states, since
 * those read the view's state and the store. Read marks follow the selection: a change of the
 * selected mail or of the section restarts a single-shot timer, and its timeout, or Space or
 * Return in the list, asks the store to mark the selected mail read. PrivateAppearance::apply sets
 * the Fusion style and one light palette for the whole application.
 */
#include "ui/PrivateWindow.h"

#include "store/PrivateStore.h"
#include "ui/DetailColumn.h"
#include "ui/ListColumn.h"
#include "ui/MailDetail.h"
#include "ui/MailListModel.h"
#include "ui/NavigationItem.h"
#include "ui/Notifier.h"
#include "ui/PrivatePalette.h"
#include "ui/PrivateView.h"
#include "ui/PrivateViewState.h"
#include "ui/Sidebar.h"
#include "ui/ViewHelpers.h"
#include "ui/texts/MailTexts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>

using namespace PrivatePalette;

PrivateWindow::PrivateWindow(PrivateStore* store, Timings timings, QWidget* parent)
    : QMainWindow(parent), m_store(store), m_view(new PrivateView(store, timings, this))
{
    setObjectName(QStringLiteral("private-mail"));
    setCentralWidget(m_view);
    // createActions must run before buildMenus and setUpNotifier, which use m_reply, m_markUnread
    // and m_notifications.
    createActions();
    buildMenus();
    setUpNotifier(store);
    // connectSignals creates m_readTimer, which selectionChanged and markSelected use. The two
    // show calls after it give the initial state before any signal arrives.
    connectSignals(store);
    showTitle();
    showMailActions();
    openAtDesignSize();
}

void PrivateWindow::createActions()
{
    m_reply = new QAction(mailText::reply(), this);
    m_reply->setObjectName(QStringLiteral("reply-action"));
    // Ctrl+R is "Eşlerle eşitle".
    m_reply->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // WindowShortcut makes the shortcut fire wherever the focus is in this window, not only in the
    // list.
    m_reply->setShortcutContext(Qt::WindowShortcut);
    // Does nothing when no listed mail is selected.
    connect(m_reply, &QAction::triggered, this, [this] {
        if (const auto mail = selectedMail())
            m_view->openReply(*mail);
    });
    m_markUnread = new QAction(mailText::markUnread(), this);
    m_markUnread->setObjectName(QStringLiteral("mark-unread-action"));
    m_markUnread->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    m_markUnread->setShortcutContext(Qt::WindowShortcut);
    // toggleRead asks for the opposite of the current state. showMailActions switches the action's
    // text to match.
    connect(m_markUnread, &QAction::triggered, this, &PrivateWindow::toggleRead);
    m_notifications = new QAction(mailText::showNotifications(), this);
    m_notifications->setObjectName(QStringLiteral("notifications-action"));
    m_notifications->setCheckable(true);
    // The checkbox starts from the saved setting, and defaults to on when the key has never been
    // written.
    m_notifications->setChecked(QSettings().value(notificationsKey(), true).toBool());
    // Added to the window itself so that their shortcuts are live while the window is shown.
    addActions({m_reply, m_markUnread});
}

void PrivateWindow::buildMenus()
{
    QMenu* mail = menuBar()->addMenu(QStringLiteral("Posta"));
    mail->setObjectName(QStringLiteral("mail-menu"));
    mail->addAction(m_view->refreshAction());
    // "Posta" keeps its one command; what acts on the selected message and the settings have their own.
    QMenu* message = menuBar()->addMenu(mailText::messageMenu());
    message->setObjectName(QStringLiteral("message-menu"));
    message->addAction(m_reply);
    message->addAction(m_markUnread);
    QMenu* settings = menuBar()->addMenu(mailText::settingsMenu());
    settings->setObjectName(QStringLiteral("settings-menu"));
    settings->addAction(m_notifications);
    // The recovery code and the move file: rare, and about this device rather than one message.
    settings->addSeparator();
    // These two stay disabled until the store has a mail code; PrivateView's recovery setup keeps
    // that state.
    settings->addAction(m_view->recoveryCodeAction());
    settings->addAction(m_view->moveFileAction());

    // The same two commands on a row's context menu.
    QListView* mails = m_view->listing()->mailView();
    // ActionsContextMenu builds the right-click menu from the widget's actions. The same two
    // QAction objects therefore appear there, with their current texts and enabled states.
    mails->setContextMenuPolicy(Qt::ActionsContextMenu);
    mails->addActions({m_reply, m_markUnread});
    // The window filters the list's key presses in eventFilter to mark the selected mail read.
    mails->installEventFilter(this);
}

void PrivateWindow::setUpNotifier(PrivateStore* store)
{
    // The notifier gets a callback that says whether this window is the active one at the moment
    // it is called.
    m_notifier = new DesktopNotifier(
        store, [this] { return isActiveWindow(); }, this);
    // Starts from the action's checked state, which createActions read from QSettings.
    m_notifier->setEnabled(m_notifications->isChecked());
    // Each toggle updates the notifier and saves the choice under notificationsKey.
    connect(m_notifications, &QAction::toggled, this, [this](bool on) {
        m_notifier->setEnabled(on);
        QSettings().setValue(notificationsKey(), on);
    });
    // A notification's click brings the window forward on that mail.
    connect(m_notifier, &DesktopNotifier::openRequested, this, &PrivateWindow::showMail);
}

// The timer first: a change of selection starts it.
void PrivateWindow::connectSignals(PrivateStore* store)
{
    m_readTimer = new QTimer(this);
    // Single-shot, with readAfter (1000 ms): a received unread mail that stays selected for one
    // second is marked read.
    m_readTimer->setSingleShot(true);
    m_readTimer->setInterval(readAfter);
    connect(m_readTimer, &QTimer::timeout, this, [this] { markSelected(true); });

    connect(m_view->inspector()->mailDetail(), &MailDetail::replyClicked, m_view, &PrivateView::openReply);
    // selectedMail only counts a mail listed in the current section's model. A section change can
    // therefore change the selection too, so both signals run selectionChanged.
    connect(m_view->page(), &PrivateViewState::selectedMailIDChanged, this, &PrivateWindow::selectionChanged);
    connect(m_view->page(), &PrivateViewState::sectionChanged, this, &PrivateWindow::selectionChanged);
    // A change in the inbox can change the selected mail's read state or remove it, so the
    // commands are recomputed.
    connect(store, &PrivateStore::inboxChanged, this, &PrivateWindow::showMailActions);
    connect(store, &PrivateStore::unreadCountChanged, this, &PrivateWindow::showTitle);
    // Once enrolled, the title also carries the code.
    connect(store, &PrivateStore::codeChanged, this, &PrivateWindow::showTitle);
}

// Larger desktop fonts widen the sidebar and the list, so the window grows with them, as far as
// the screen allows: otherwise the mail itself would be left a sliver.
void PrivateWindow::openAtDesignSize()
{
    // The scaled size follows the desktop font. It is capped to the screen's available area, then
    // raised back to at least the unscaled design size. For instance, a design of 1000×700 scaled
    // to 1250×875 on a 1200×800 area opens at 1200×800.
    QSize wanted(scaled(size::windowWidth), scaled(size::windowHeight));
    if (const QScreen* screen = this->screen())
        wanted = wanted.boundedTo(screen->availableGeometry().size());
    resize(wanted.expandedTo(QSize(size::windowWidth, size::windowHeight)));
}

std::optional<PrivateMail> PrivateWindow::selectedMail() const
{
    // An ID alone is not a selection: if the current section's model does not list it, the result
    // is nullopt.
    const std::optional<QUuid>& id = m_view->page()->selectedMailID();
    const MailListModel* model = m_view->listing()->mailModel();
    if (!id)
        return std::nullopt;
    if (const auto row = model->rowOf(*id))
        return model->mail(*row);
    return std::nullopt;
}

void PrivateWindow::showMail(const QUuid& mailID)
{
    // Only the inbox is searched. An ID that is not found there leaves the section and the
    // selection unchanged, but the window is still brought forward.
    if (m_store) {
        const MailList& inbox = m_store->inbox();
        const auto mail = std::find_if(inbox.cbegin(), inbox.cend(),
                                       [&](const PrivateMail& one) { return one.id == mailID; });
        if (mail != inbox.cend()) {
            // Friend requests are listed under requests and everything else under the inbox. The
            // section is set first and the ID after it, so the selection refers to a mail the new
            // section lists.
            m_view->selectSection(mail->kind == PrivateMessageKind::friendRequest ? MailSection::requests
                                                                                  : MailSection::inbox);
            m_view->page()->setSelectedMailID(mailID);
        }
    }
    // Clears only the minimized bit, so a maximized or full-screen state is kept, and adds the
    // active flag.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

bool PrivateWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A key that acts on the selected row says the user has seen it.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only Space, Return and Enter count. The event is still passed on, so the list handles
        // the key as usual.
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
            markSelected(true);
    }
    return QMainWindow::eventFilter(watched, event);
}

void PrivateWindow::setDeviceLabel(const QString& label)
{
    m_deviceLabel = label;
    showTitle();
}

void PrivateWindow::showTitle()
{
    // Without a store or before enrolment the code part is an empty string.
    const QString code = m_store && m_store->code() ? groupedCode(*m_store->code()) : QString();
    // Without a store the unread count shown is 0.
    setWindowTitle(mailText::windowTitle(m_store ? m_store->unreadCount() : 0, m_deviceLabel, code));
    m_view->sidebar()->item(MailSection::inbox)->setBadge(m_store ? m_store->unreadCount() : 0);
}

void PrivateWindow::showMailActions()
{
    const std::optional<PrivateMail> mail = selectedMail();
    // Only received plain messages qualify. Outgoing mail and other kinds, such as friend
    // requests, get neither command.
    const bool received = mail && !mail->isOutgoing && mail->kind == PrivateMessageKind::message;
    m_markUnread->setEnabled(received);
    // One action with a flipping text: an unread mail offers marking it read, and a read one
    // offers marking it unread.
    m_markUnread->setText(received && mail->isUnread ? mailText::markRead() : mailText::markUnread());
    // Reply also needs a code for the sender, which the store's replyCode supplies.
    m_reply->setEnabled(received && m_store && m_store->replyCode(*mail));
}

void PrivateWindow::selectionChanged()
{
    // Stopping first makes the full delay count from the latest change, so a timer started for the
    // previous mail never marks the new one early.
    m_readTimer->stop();
    showMailActions();
    const std::optional<PrivateMail> mail = selectedMail();
    if (mail && mail->isUnread)
        m_readTimer->start();
}

void PrivateWindow::markSelected(bool read)
{
    const std::optional<PrivateMail> mail = selectedMail();
    // Returns early when nothing is selected, when the mail is outgoing, or when it already has
    // the wanted state (isUnread == !read).
    if (!m_store || !mail || mail->isOutgoing || mail->isUnread == !read)
        return;
    // Marking a mail unread within its first second stops the pending timeout, so the timer does
    // not mark it read again.
    m_readTimer->stop();
    m_store->setRead(mail->id, read); // runs on by itself; a failure shows as the notice
}

void PrivateWindow::toggleRead()
{
    const std::optional<PrivateMail> mail = selectedMail();
    // Passing isUnread asks for the opposite state: an unread mail gives true (read), and a read
    // mail gives false (unread).
    if (mail)
        markSelected(mail->isUnread);
}

namespace PrivateAppearance {

void apply(QApplication& application)
{
    // Fusion draws from the palette, so the colours below take effect whatever the desktop's
    // theme.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Base, white);
    palette.setColor(QPalette::AlternateBase, listSurface);
    palette.setColor(QPalette::Text, ink);
    // Placeholders use the muted colour at 70% opacity, lighter than typed text.
    palette.setColor(QPalette::PlaceholderText, withAlpha(muted, 0.7));
    palette.setColor(QPalette::Button, white);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, white);
    palette.setColor(QPalette::ToolTipBase, white);
    palette.setColor(QPalette::ToolTipText, ink);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::Light, white);
    palette.setColor(QPalette::Midlight, listSurface);
    palette.setColor(QPalette::Mid, line);
    palette.setColor(QPalette::Dark, muted);
    palette.setColor(QPalette::Shadow, ink);
    // Disabled texts use the muted colour at 60% opacity in all three roles.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(muted, 0.6));
    palette.setColor(QPalette::Disabled, QPalette::Text, withAlpha(muted, 0.6));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(muted, 0.6));
    application.setPalette(palette);
}

} // namespace PrivateAppearance
