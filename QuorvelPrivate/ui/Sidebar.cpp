/*
 * Builds the dark navigation column top to bottom in one vertical layout: the brand mark, a
 * compose button, one NavigationItem per mail section, a stretch, the code box and a fingerprint
 * menu that starts hidden. User actions leave only as signals. The window pushes state back
 * through the setters, which forward to the items, the code box or the fingerprint menu. sizeHint
 * widens the column past its set width whenever a direct child needs more room, and paintEvent
 * draws the gradient behind everything.
 */
#include "ui/Sidebar.h"

#include "ui/CodeBox.h"
#include "ui/NavigationItem.h"
#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/ShellTexts.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace PrivatePalette;

Sidebar::Sidebar(QAction* compose, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    // A fixed horizontal policy means the width comes only from sizeHint, so a wider window never
    // stretches the column.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 22, 16, 22);
    column->setSpacing(0);

    column->addWidget(brand(this));
    column->addSpacing(28);

    buildComposeButton(compose);
    column->addWidget(m_compose);
    column->addSpacing(22);

    // Each lambda captures its own section by value, so every item emits the section it stands
    // for. m_items keeps the items for setSection and item().
    for (MailSection section : mailSection::all()) {
        auto* item = new NavigationItem(section, this);
        connect(item, &QPushButton::clicked, this, [this, section] { Q_EMIT sectionClicked(section); });
        m_items << item;
        column->addWidget(item);
        column->addSpacing(3);
    }

    // The stretch pushes the code box and fingerprint menu to the bottom. The fixed spacing keeps
    // at least 18 between them and the last item when the window is short.
    column->addStretch(1);
    column->addSpacing(18);

    m_codeBox = new CodeBox(this);
    connect(m_codeBox, &CodeBox::copyRequested, this, &Sidebar::copyCodeRequested);
    column->addWidget(m_codeBox);

    buildFingerprintMenu();
    column->addSpacing(12);
    column->addWidget(m_fingerprintMenu, 0, Qt::AlignLeft);
    // It stays hidden until setFingerprint receives a value.
    m_fingerprintMenu->hide();
}

void Sidebar::buildComposeButton(QAction* compose)
{
    m_compose = new QPushButton(shellText::compose(), this);
    m_compose->setObjectName(QStringLiteral("compose"));
    m_compose->setIcon(PrivateIcons::icon(QStringLiteral("square.and.pencil"), navy, scaled(15)));
    m_compose->setIconSize(QSize(scaled(15), scaled(15)));
    m_compose->setFont(systemFont(13, QFont::DemiBold));
    m_compose->setFixedHeight(scaled(size::composeButtonHeight));
    m_compose->setCursor(Qt::PointingHandCursor);
    // The tooltip shows the action's own shortcut in the platform's notation, so it follows
    // whatever shortcut the action is given.
    m_compose->setToolTip(shellText::composeToolTip(compose->shortcut().toString(QKeySequence::NativeText)));
    m_compose->setStyleSheet(
        QStringLiteral("QPushButton { background: white; color: %1; border: none; border-radius: %2px; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:focus { border: 2px solid %4; }")
            .arg(css(navy))
            .arg(radius::composeButton)
            .arg(css(selection), css(softBlue)));
    // The button only triggers the shared action, so clicking it and using the shortcut take the
    // same path.
    connect(m_compose, &QPushButton::clicked, compose, &QAction::trigger);
}

void Sidebar::buildFingerprintMenu()
{
    m_fingerprintMenu = new QToolButton(this);
    m_fingerprintMenu->setObjectName(QStringLiteral("device-fingerprint"));
    m_fingerprintMenu->setText(shellText::deviceFingerprint());
    m_fingerprintMenu->setIcon(PrivateIcons::icon(QStringLiteral("key"), sideText, scaled(12)));
    m_fingerprintMenu->setIconSize(QSize(scaled(12), scaled(12)));
    m_fingerprintMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // With InstantPopup, a click opens the menu at once instead of acting as a button.
    m_fingerprintMenu->setPopupMode(QToolButton::InstantPopup);
    m_fingerprintMenu->setFont(textFont(TextStyle::caption));
    m_fingerprintMenu->setCursor(Qt::PointingHandCursor);
    m_fingerprintMenu->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(css(sideText)));
    auto* menu = new QMenu(m_fingerprintMenu);
    QAction* copyFingerprint = menu->addAction(shellText::copyFingerprint());
    connect(copyFingerprint, &QAction::triggered, this, &Sidebar::copyFingerprintRequested);
    // The fingerprint is there to be read: a plain line in ink, not a greyed-out disabled item.
    auto* fingerprintAction = new QWidgetAction(menu);
    // The label is shown through a QWidgetAction, so it stays a readable, selectable line. Plain
    // text format keeps a fingerprint from ever being read as markup.
    m_fingerprintLine = new QLabel(menu);
    m_fingerprintLine->setObjectName(QStringLiteral("device-fingerprint-line"));
    m_fingerprintLine->setTextFormat(Qt::PlainText);
    m_fingerprintLine->setFont(textFont(TextStyle::caption, QFont::Normal, Design::monospaced));
    m_fingerprintLine->setContentsMargins(scaled(12), scaled(4), scaled(12), scaled(6));
    setTextColour(m_fingerprintLine, ink);
    makeSelectable(m_fingerprintLine);
    fingerprintAction->setDefaultWidget(m_fingerprintLine);
    menu->addAction(fingerprintAction);
    m_fingerprintMenu->setMenu(menu);
}

void Sidebar::setSection(MailSection section)
{
    // At most one item becomes current. A section with no item leaves every item unmarked.
    for (NavigationItem* item : m_items)
        item->setCurrent(item->section() == section);
}

void Sidebar::setPendingRequests(qsizetype count)
{
    // Only the requests item carries the pending-requests badge.
    item(MailSection::requests)->setBadge(count);
    updateGeometry(); // a badge may need a wider sidebar
}

QSize Sidebar::sizeHint() const
{
    // The base hint supplies the layout's height; only the width is replaced below.
    QSize hint = QWidget::sizeHint();
    // A push button asks for the room of its own text; an item's face is its row of labels.
    const QMargins margins = layout()->contentsMargins();
    // The width is the larger of the scaled set width and each direct child's width plus the 16
    // and 16 side margins. A child with its own layout is measured by that layout. For example, if
    // the set width scales to 218 and an item's labels need 200, then 200 + 32 = 232 wins.
    int width = scaled(size::sidebarWidth);
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QLayout* own = child->layout();
        width = qMax(width, (own ? own->sizeHint().width() : child->sizeHint().width()) + margins.left() +
                                margins.right());
    }
    hint.setWidth(width);
    return hint;
}

void Sidebar::setCode(const QString& code)
{
    m_codeBox->setCode(code);
}

void Sidebar::setCopied(bool copied)
{
    m_codeBox->setCopied(copied);
}

void Sidebar::setFingerprint(const std::optional<QString>& fingerprint)
{
    // With no fingerprint, the menu hides and its tooltip and line are emptied. Otherwise both
    // show the text through visibleText, so hidden characters appear as escapes.
    m_fingerprintMenu->setVisible(fingerprint.has_value());
    m_fingerprintMenu->setToolTip(plainToolTip(fingerprint.value_or(QString())));
    m_fingerprintLine->setText(visibleText(fingerprint.value_or(QString()), true));
}

NavigationItem* Sidebar::item(MailSection section) const
{
    // Linear scan that returns the first item for the section, or null when none matches.
    for (NavigationItem* item : m_items) {
        if (item->section() == section)
            return item;
    }
    return nullptr;
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The gradient is rebuilt from rect() on every paint, so it runs corner to corner at any size.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, navy);
    gradient.setColorAt(1, deepNavy);
    painter.fillRect(rect(), gradient);
}
