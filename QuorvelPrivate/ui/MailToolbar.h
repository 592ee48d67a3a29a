#pragma once

// The white bar above the lists: the section's title, the connection status, "Arkadaşlık isteği"
// and the refresh button, which shares the window's one refresh action (Ctrl+R).

#include <QWidget>

class ElidedLabel;
class HeadingLabel;
class ProgressIndicator;
class QAction;
class QPushButton;
class QToolButton;

class MailToolbar : public QWidget
{
    Q_OBJECT
public:
    MailToolbar(QAction* refresh, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setConnectionStatus(const QString& status);
    // The refresh button shows a progress indicator instead of its icon while syncing.
    void setSyncing(bool syncing);

    HeadingLabel* title() const { return m_title; }
    ElidedLabel* status() const { return m_status; }
    QPushButton* friendRequestButton() const { return m_friendRequest; }
    QToolButton* refreshButton() const { return m_refresh; }

Q_SIGNALS:
    void friendRequestClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HeadingLabel* m_title;
    ElidedLabel* m_status;
    QPushButton* m_friendRequest;
    QToolButton* m_refresh;
    ProgressIndicator* m_progress;
    QAction* m_refreshAction;
};
