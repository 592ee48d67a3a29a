#pragma once

// One section of the sidebar: icon, title and, for friend requests, the number still waiting.

#include "ui/Accessibility.h"
#include "ui/MailSection.h"

class QLabel;

class NavigationItem : public SelectableButton
{
    Q_OBJECT
public:
    NavigationItem(MailSection section, QWidget* parent = nullptr);

    MailSection section() const { return m_section; }
    void setCurrent(bool current);
    // Shown only when `count` is above zero.
    void setBadge(qsizetype count);
    QString badgeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    MailSection m_section;
    DecorativeIcon* m_icon;
    QLabel* m_title;
    QLabel* m_badge;
};
