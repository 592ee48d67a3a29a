#include "ui/Sidebar.h"

#include "ui/CodeBox.h"
#include "ui/NavigationItem.h"
#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace PrivatePalette;

Sidebar::Sidebar(QAction* compose, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(size::sidebarWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 22, 16, 22);
    column->setSpacing(0);

    column->addWidget(brand(this));
    column->addSpacing(28);

    m_compose = new QPushButton(QStringLiteral("Yeni ileti"), this);
    m_compose->setObjectName(QStringLiteral("compose"));
    m_compose->setIcon(PrivateIcons::icon(QStringLiteral("square.and.pencil"), navy, 15));
    m_compose->setIconSize(QSize(15, 15));
    m_compose->setFont(systemFont(13, QFont::DemiBold));
    m_compose->setFixedHeight(39);
    m_compose->setCursor(Qt::PointingHandCursor);
    m_compose->setToolTip(
        QStringLiteral("Yeni ileti (%1)").arg(compose->shortcut().toString(QKeySequence::NativeText)));
    m_compose->setStyleSheet(
        QStringLiteral("QPushButton { background: white; color: %1; border: none; border-radius: %2px; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:focus { border: 2px solid %4; }")
            .arg(css(navy))
            .arg(radius::composeButton)
            .arg(css(selection), css(softBlue)));
    connect(m_compose, &QPushButton::clicked, compose, &QAction::trigger);
    column->addWidget(m_compose);
    column->addSpacing(22);

    for (MailSection section : mailSection::all()) {
        auto* item = new NavigationItem(section, this);
        connect(item, &QPushButton::clicked, this, [this, section] { Q_EMIT sectionClicked(section); });
        m_items << item;
        column->addWidget(item);
        column->addSpacing(3);
    }

    column->addStretch(1);
    column->addSpacing(18);

    m_codeBox = new CodeBox(this);
    connect(m_codeBox, &CodeBox::copyRequested, this, &Sidebar::copyCodeRequested);
    column->addWidget(m_codeBox);

    m_fingerprintMenu = new QToolButton(this);
    m_fingerprintMenu->setObjectName(QStringLiteral("device-fingerprint"));
    m_fingerprintMenu->setText(QStringLiteral("Cihaz parmak izi"));
    m_fingerprintMenu->setIcon(PrivateIcons::icon(QStringLiteral("key"), sideText, 12));
    m_fingerprintMenu->setIconSize(QSize(12, 12));
    m_fingerprintMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_fingerprintMenu->setPopupMode(QToolButton::InstantPopup);
    m_fingerprintMenu->setFont(textFont(TextStyle::caption));
    m_fingerprintMenu->setCursor(Qt::PointingHandCursor);
    m_fingerprintMenu->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(css(sideText)));
    auto* menu = new QMenu(m_fingerprintMenu);
    QAction* copyFingerprint = menu->addAction(QStringLiteral("Parmak izini kopyala"));
    connect(copyFingerprint, &QAction::triggered, this, &Sidebar::copyFingerprintRequested);
    m_fingerprintLine = menu->addAction(QString());
    m_fingerprintLine->setEnabled(false);
    m_fingerprintMenu->setMenu(menu);
    column->addSpacing(12);
    column->addWidget(m_fingerprintMenu, 0, Qt::AlignLeft);
    m_fingerprintMenu->hide();
}

void Sidebar::setSection(MailSection section)
{
    for (NavigationItem* item : m_items)
        item->setCurrent(item->section() == section);
}

void Sidebar::setPendingRequests(qsizetype count)
{
    item(MailSection::requests)->setBadge(count);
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
    m_fingerprintMenu->setVisible(fingerprint.has_value());
    m_fingerprintMenu->setToolTip(plainToolTip(fingerprint.value_or(QString())));
    m_fingerprintLine->setText(visibleText(fingerprint.value_or(QString()), true));
}

NavigationItem* Sidebar::item(MailSection section) const
{
    for (NavigationItem* item : m_items) {
        if (item->section() == section)
            return item;
    }
    return nullptr;
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, navy);
    gradient.setColorAt(1, deepNavy);
    painter.fillRect(rect(), gradient);
}
