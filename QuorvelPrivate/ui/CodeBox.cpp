/*
 * Shows the device's mail code in a translucent rounded box: a caption, the code in a selectable
 * monospaced label, and a copy button. The button only emits copyRequested; whoever connects to it
 * does the copying, then calls setCopied to switch the button's icon to a checkmark and back.
 */
#include "ui/CodeBox.h"

#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/ShellTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

using namespace PrivatePalette;

CodeBox::CodeBox(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("code-box"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(7);
    auto* caption = new QLabel(this);
    caption->setTextFormat(Qt::PlainText);
    caption->setText(shellText::yourCode());
    caption->setFont(textFont(TextStyle::caption, QFont::Medium));
    setTextColour(caption, sideText);

    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    m_code = new QLabel(this);
    m_code->setTextFormat(Qt::PlainText);
    m_code->setObjectName(QStringLiteral("mail-code"));
    m_code->setFont(systemFont(16, QFont::DemiBold, Design::monospaced));
    setTextColour(m_code, white);
    makeSelectable(m_code);

    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("copy-code"));
    // Sizes go through scaled, so the button and its icon grow together.
    m_copy->setFixedSize(scaled(24), scaled(25));
    m_copy->setIconSize(QSize(scaled(14), scaled(14)));
    m_copy->setAutoRaise(true);
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setToolTip(shellText::copyCodeToolTip());
    m_copy->setAccessibleName(shellText::copyCodeName());
    m_copy->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; }"
                       "QToolButton:pressed { background: rgba(255,255,255,30); border-radius: 5px; }"));
    // The click is forwarded as a signal; the box itself never touches the clipboard.
    connect(m_copy, &QToolButton::clicked, this, &CodeBox::copyRequested);

    row->addWidget(m_code);
    row->addStretch(1);
    row->addWidget(m_copy);
    column->addWidget(caption);
    column->addLayout(row);
    // Starts with the copy icon, so the property "symbol" is set from construction on.
    setCopied(false);
}

// The label holds the grouped, visible form of the code, not the string passed in.
void CodeBox::setCode(const QString& code)
{
    // The code is the issuer's word: nothing in it may hide or reorder a digit.
    m_code->setText(visibleText(groupedCode(code), true));
}

QString CodeBox::shownCode() const
{
    // Returns that transformed label text, so it can differ from the code given to setCode.
    return m_code->text();
}

void CodeBox::setCopied(bool copied)
{
    const QString symbol = copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    m_copy->setIcon(PrivateIcons::icon(symbol, softBlue, scaled(14)));
    // The property records which symbol is currently shown, since the icon itself cannot be
    // compared.
    m_copy->setProperty("symbol", symbol);
}

void CodeBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // 8% white over the parent's background; the widget paints no other background.
    painter.setBrush(withAlpha(white, 0.08));
    painter.drawRoundedRect(QRectF(rect()), radius::codeBox, radius::codeBox);
}
