/*
 * A sidebar button for one mail section whose face is made of child widgets: a symbol icon, the
 * section title and, on the right, an optional count badge. The children ignore the mouse, so
 * clicks reach the button itself, and the button's own text serves only as its accessible name.
 * `setCurrent` changes the selection and calls `restyle`, which draws the icon and title white and
 * demibold when selected. `paintEvent` adds the tinted rounded background.
 */
#include "ui/NavigationItem.h"

#include "ui/PrivatePalette.h"
#include "ui/ViewPieces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>

using namespace PrivatePalette;

NavigationItem::NavigationItem(MailSection section, QWidget* parent)
    : SelectableButton(parent), m_section(section)
{
    // The object name is built from the title, for example "section-Gelen kutusu", so each
    // section's item can be found by name.
    setObjectName(QStringLiteral("section-") + mailSection::title(section));
    setText(mailSection::title(section)); // the accessible name; the face is drawn by the labels
    setFixedHeight(scaled(size::navigationItemHeight));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(9);
    m_icon = new DecorativeIcon(this);
    m_icon->setAlignment(Qt::AlignCenter);
    // Never cut short: the sidebar widens to hold its longest title instead.
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(mailSection::title(section));
    m_badge = new QLabel(this);
    m_badge->setTextFormat(Qt::PlainText);
    QFont badgeFont = textFont(TextStyle::caption, QFont::DemiBold);
    // Qt 6.4 cannot ask for tabular digits; the system fonts draw digits at one width anyway.
    m_badge->setFont(badgeFont);
    setTextColour(m_badge, softBlue);
    m_badge->hide();
    for (QWidget* child :
         {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_badge)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Cleared so that the title label is not announced a second time next to the button's own
    // accessible name.
    m_title->setAccessibleName(QString());
    row->addWidget(m_icon);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addSpacing(4);
    row->addWidget(m_badge);
    restyle();
}

void NavigationItem::setCurrent(bool current)
{
    setSelected(current);
    restyle();
}

void NavigationItem::setBadge(qsizetype count)
{
    // A count of zero or less clears and hides the badge. A higher count is formatted in the
    // current locale, so a Turkish locale may show 1200 as "1.200". The same text then becomes the
    // accessible description.
    m_badge->setText(count > 0 ? QLocale().toString(count) : QString());
    m_badge->setVisible(count > 0);
    setAccessibleDescription(count > 0 ? m_badge->text() : QString());
}

QString NavigationItem::badgeText() const
{
    // `isVisibleTo(this)` asks whether the badge would show if this item did, so the count is
    // reported even while the sidebar itself is hidden.
    return m_badge->isVisibleTo(this) ? m_badge->text() : QString();
}

void NavigationItem::restyle()
{
    const bool current = isSelected();
    const QColor colour = current ? white : sideText;
    m_icon->setSymbol(mailSection::icon(m_section), colour, scaled(16));
    m_icon->setFixedWidth(scaled(17));
    m_title->setFont(systemFont(13, current ? QFont::DemiBold : QFont::Medium));
    setTextColour(m_title, colour);
    update();
}

void NavigationItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isSelected()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(accent, 0.35));
        painter.drawRoundedRect(QRectF(rect()), radius::navigationItem, radius::navigationItem);
    }
}
