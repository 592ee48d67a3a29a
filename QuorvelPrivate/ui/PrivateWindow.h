#pragma once

// The one window: titled "Quorvel", with the number of unread messages when there are any, identified
// as "private-mail", with the "Posta" menu whose "Eşlerle eşitle" is the same action as the toolbar's
// refresh button.
//
// It also keeps the read marks of what the user looks at (a received message selected for a moment,
// or Space or Return on it, turns read; "Okunmadı olarak işaretle" turns it back), the reply command
// and the desktop notifications with their setting, which lives in the user's settings under
// `notificationsKey`.

#include "common/Timings.h"
#include "storage/PrivateState.h"

#include <QMainWindow>
#include <QPointer>

#include <chrono>
#include <optional>

class DesktopNotifier;
class PrivateStore;
class PrivateView;
class QAction;
class QApplication;
class QTimer;

class PrivateWindow : public QMainWindow
{
    Q_OBJECT
public:
    PrivateWindow(PrivateStore* store, Timings timings = {}, QWidget* parent = nullptr);

    PrivateView* view() const { return m_view; }
    // Names this device in the title, with its code once enrolled; empty: the title names none.
    void setDeviceLabel(const QString& label);
    DesktopNotifier* notifier() const { return m_notifier; }

    // How long a received message stays selected before it counts as read.
    static constexpr std::chrono::milliseconds readAfter{1000};
    static QString notificationsKey() { return QStringLiteral("notifications/show"); }

    QAction* replyAction() const { return m_reply; }
    QAction* markUnreadAction() const { return m_markUnread; }
    QAction* notificationsAction() const { return m_notifications; }

    // The mail selected and listed in the current section, if any.
    std::optional<PrivateMail> selectedMail() const;
    // Brings the window to the front on `mailID`, in the section that lists it (a notification's click).
    void showMail(const QUuid& mailID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void buildMenus();
    void setUpNotifier(PrivateStore* store);
    void connectSignals(PrivateStore* store);
    void openAtDesignSize();
    void showTitle();
    void showMailActions();
    void selectionChanged();
    void markSelected(bool read);
    void toggleRead();

    QPointer<PrivateStore> m_store;
    PrivateView* m_view;
    DesktopNotifier* m_notifier;
    QTimer* m_readTimer;
    QAction* m_reply;
    QAction* m_markUnread;
    QAction* m_notifications;
    QString m_deviceLabel;
};

namespace PrivateAppearance {
// The light appearance, whatever the desktop's theme: one style and one light palette.
void apply(QApplication& application);
} // namespace PrivateAppearance
