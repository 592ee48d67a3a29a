#pragma once

// The dark column at the left of the mailbox: the product mark, "Yeni ileti", the four sections,
// the user's mail code and the device fingerprint menu.

#include "ui/MailSection.h"

#include <QList>
#include <QWidget>

class CodeBox;
class NavigationItem;
class QAction;
class QLabel;
class QPushButton;
class QToolButton;

class Sidebar : public QWidget
{
    Q_OBJECT
public:
    // `compose` is the window's one "new message" action (Ctrl+N); the button triggers it.
    Sidebar(QAction* compose, QWidget* parent = nullptr);

    void setSection(MailSection section);
    void setPendingRequests(qsizetype count);
    void setCode(const QString& code);
    void setCopied(bool copied);
    // Absent: the menu is not shown.
    void setFingerprint(const std::optional<QString>& fingerprint);

    QPushButton* composeButton() const { return m_compose; }
    NavigationItem* item(MailSection section) const;
    CodeBox* codeBox() const { return m_codeBox; }
    QToolButton* fingerprintMenu() const { return m_fingerprintMenu; }
    // The line in the fingerprint menu that shows the fingerprint itself.
    QLabel* fingerprintLine() const { return m_fingerprintLine; }

    // 218 wide, or wider when a larger font needs it: no section title is ever cut short.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void sectionClicked(MailSection section);
    void copyCodeRequested();
    void copyFingerprintRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildComposeButton(QAction* compose);
    void buildFingerprintMenu();

    QPushButton* m_compose;
    QList<NavigationItem*> m_items;
    CodeBox* m_codeBox;
    QToolButton* m_fingerprintMenu;
    QLabel* m_fingerprintLine;
};
