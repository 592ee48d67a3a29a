#pragma once

// Desktop notifications of new mail and friend requests, through the freedesktop notification
// service on the session bus (org.freedesktop.Notifications), while the user is not looking at the
// window. A notification names the sender (code, or short name) and shows the subject as plain text;
// the body never leaves the window. Clicking it ("default" action) asks the window to show that mail.
//
// Nothing here waits on the bus: calls are sent without blocking the main thread, a missing service
// costs one failed call per mail, and the service is never started on our behalf. Main thread only.

#include "storage/PrivateState.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class PrivateStore;

class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // `windowIsActive` tells whether the user is looking at the window; then nothing is raised.
    DesktopNotifier(PrivateStore* store, std::function<bool()> windowIsActive, QObject* parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // What a notification of `mail` from `sender` (the line that names the sender, as the window shows
    // it) says. `markup`: the service reads the body as markup, so the subject is escaped there (a
    // subject such as "<b>" shows as typed).
    struct Content
    {
        QString summary;
        QString body;
    };
    static Content content(const PrivateMail& mail, const QString& sender, bool markup);

    // Notifications shown and not yet closed that a click may still open; older ones are forgotten.
    static constexpr qsizetype shownLimit = 64;

Q_SIGNALS:
    // The user clicked the notification of this mail.
    void openRequested(const QUuid& mailID);

private Q_SLOTS:
    // Signals of the notification service.
    void actionInvoked(uint notification, const QString& action);
    void notificationClosed(uint notification, uint reason);

private:
    void notify(const PrivateMail& mail);
    void remember(uint notification, const QUuid& mailID);

    QPointer<PrivateStore> m_store;
    std::function<bool()> m_windowIsActive;
    bool m_enabled = true;
    std::optional<bool> m_markup; // unknown until the service answered; escaped meanwhile
    QHash<uint, QUuid> m_shown;
    QList<uint> m_order; // of m_shown, oldest first
};
