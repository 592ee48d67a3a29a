/*
 * Turns each `mailReceived` from the store into a desktop notification through the freedesktop
 * Notifications D-Bus interface. Nothing is sent while notifications are disabled, while there is
 * no store, or while the window is active. The first notification also asks the service, once,
 * whether it accepts markup in the body. Each id the service returns is remembered with the mail's
 * identifier, up to `shownLimit` of them, so that a "default" `ActionInvoked` can emit
 * `openRequested` for that mail. `NotificationClosed` forgets the id. `m_shown` and `m_order` hold
 * the same ids, and `m_order` lists them oldest first.
 */
#include "ui/Notifier.h"

#include "store/PrivateStore.h"
#include "ui/ContactNames.h"
#include "ui/UiLog.h"
#include "ui/ViewHelpers.h"
#include "ui/texts/MailTexts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// Never started on our behalf: a desktop without a notification service simply shows none.
QDBusMessage call(const QString& method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setAutoStartService(false);
    return message;
}

} // namespace

DesktopNotifier::DesktopNotifier(PrivateStore* store, std::function<bool()> windowIsActive, QObject* parent)
    : QObject(parent), m_store(store), m_windowIsActive(std::move(windowIsActive))
{
    // Connected before the bus check; `notify` checks the bus again on every mail, so no
    // notification goes out while there is no session bus.
    connect(store, &PrivateStore::mailReceived, this, &DesktopNotifier::notify);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // String-based `SLOT` connections are matched by name and signature only at run time. They
    // rely on `actionInvoked(uint, QString)` and `notificationClosed(uint, uint)` being declared
    // as slots with exactly these arguments.
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
}

DesktopNotifier::Content DesktopNotifier::content(const PrivateMail& mail, const QString& sender, bool markup)
{
    // The subject comes from the sender: hidden and reordering characters are shown as escapes, as
    // everywhere. The summary is plain text for every service.
    Content result;
    result.summary = sender;
    if (mail.kind == PrivateMessageKind::friendRequest)
        result.summary = mailText::newFriendRequest() + QStringLiteral(": ") + result.summary;
    const QString title = shownTitle(mail);
    // Escaped only when the service may read markup, so "a<b" is sent as "a&lt;b" and shows as
    // "a<b".
    result.body = markup ? title.toHtmlEscaped() : title;
    return result;
}

void DesktopNotifier::notify(const PrivateMail& mail)
{
    if (!m_enabled || !m_store || (m_windowIsActive && m_windowIsActive()))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // An empty `m_markup` means the service has not been asked yet. Setting it to true before the
    // reply arrives stops a second query and keeps escaping on while the first one is pending.
    if (!m_markup) {
        // Asked once; until the answer is in, the subject is escaped, which is safe either way.
        auto* watcher =
            new QDBusPendingCallWatcher(bus.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
        m_markup = true;
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<QStringList> reply = *finished;
            if (!reply.isError())
                m_markup = reply.value().contains(QStringLiteral("body-markup"));
            finished->deleteLater();
        });
    }
    // The user's name for the sender's contact, else the fingerprint form, with the code.
    const std::optional<QString> code = m_store->replyCode(mail);
    const QString sender =
        mail.peer ? displayName(*m_store, *mail.peer) : groupedCode(code.value_or(QString()));
    const Content text = content(mail, sender, m_markup.value_or(true));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("private-mail"));
    hints.insert(QStringLiteral("category"), mail.kind == PrivateMessageKind::friendRequest
                                                 ? QStringLiteral("im.received")
                                                 : QStringLiteral("email.arrived"));
    QDBusMessage message = call(QStringLiteral("Notify"));
    // The Notify arguments, in order: app name, replaces_id 0 (a new notification), icon, summary,
    // body, actions as key/label pairs, hints and expire timeout −1 (the server's default). The
    // "default" action is the one invoked by clicking the notification itself.
    message << mailText::applicationName() << uint(0) << QStringLiteral("mail-unread") << text.summary
            << text.body << QStringList{QStringLiteral("default"), mailText::openMail()} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    // Copied out because `mail` is a reference, and the reply may arrive after the caller's mail
    // is gone.
    const QUuid id = mail.id;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError())
            qCDebug(lcUi) << "notification not shown:" << reply.error().name();
        else
            remember(reply.value(), id);
        finished->deleteLater();
    });
}

void DesktopNotifier::remember(uint notification, const QUuid& mailID)
{
    // An id the service hands out again is not appended twice, so `m_order` never holds
    // duplicates. Inserting again only points the id at the newer mail.
    if (!m_shown.contains(notification))
        m_order.append(notification);
    m_shown.insert(notification, mailID);
    // Oldest ids are dropped first, so the id that pushes the count past `shownLimit` evicts the
    // earliest one still held.
    while (m_order.size() > shownLimit)
        m_shown.remove(m_order.takeFirst());
}

void DesktopNotifier::actionInvoked(uint notification, const QString& action)
{
    const auto found = m_shown.constFind(notification);
    // The service is shared with other applications, so ids this notifier never stored are
    // ignored, as are actions other than "default".
    if (found == m_shown.constEnd() || action != QStringLiteral("default"))
        return;
    const QUuid mailID = *found;
    Q_EMIT openRequested(mailID);
}

void DesktopNotifier::notificationClosed(uint notification, uint)
{
    // `remove` returns how many entries it dropped, so `m_order` is touched only for ids this
    // notifier tracks.
    if (m_shown.remove(notification))
        m_order.removeOne(notification);
}
