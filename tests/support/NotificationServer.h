#pragma once

// A small freedesktop notification service for tests: registers org.freedesktop.Notifications on
// the session bus (the private bus of scripts/lib/private-session), records every notification it
// is asked to show, and can play the user's click on one. It has a bus connection of its own, so the
// application under test reaches it as it would reach a desktop's service. Main thread; one at a time.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id = 0;
        QString application;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit NotificationServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body"),
                                                            QStringLiteral("body-markup")})
        : m_capabilities(std::move(capabilities)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName()))
    {
        QDBusConnection& bus = m_bus;
        m_registered =
            bus.registerObject(path(), this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
            bus.registerService(service());
    }

    ~NotificationServer() override
    {
        m_bus.unregisterService(service());
        m_bus.unregisterObject(path());
        QDBusConnection::disconnectFromBus(connectionName());
    }

    bool isRegistered() const { return m_registered; }
    const QList<Shown>& shown() const { return m_shown; }

    // What the service sends when the user clicks the notification (`action` "default") or closes it.
    void click(uint id, const QString& action = QStringLiteral("default"))
    {
        Q_EMIT ActionInvoked(id, action);
    }
    void dismiss(uint id) { Q_EMIT NotificationClosed(id, 2); }

    static QString service() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }
    static QString connectionName() { return QStringLiteral("test-notification-server"); }

public Q_SLOTS:
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(timeout);
        const uint id = replaces != 0 ? replaces : ++m_lastID;
        m_shown.append(Shown{id, application, icon, summary, body, actions, hints});
        return id;
    }
    QStringList GetCapabilities() const { return m_capabilities; }
    void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) const
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("NotificationServer");
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QStringList m_capabilities;
    QDBusConnection m_bus;
    QList<Shown> m_shown;
    uint m_lastID = 0;
    bool m_registered = false;
};
