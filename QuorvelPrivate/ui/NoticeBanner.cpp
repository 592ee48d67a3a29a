/*
 * A floating card, hidden when constructed, that holds an info icon, wrapped selectable plain text
 * and a close button. The close button only emits `closeClicked` and does not hide the card
 * itself. The owner sets the text and then calls `place` with the area the card floats over;
 * `place` sizes the card to its text and pins it to the area's bottom-right corner. `paintEvent`
 * draws the white rounded card with its border, and a drop-shadow effect lifts it off the page.
 */
#include "ui/NoticeBanner.h"

#include "ui/Accessibility.h"
#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

using namespace PrivatePalette;

NoticeBanner::NoticeBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("notice-banner"));
    setAccessibleName(QStringLiteral("Bildirim"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    auto* icon = new DecorativeIcon(this);
    icon->setSymbol(QStringLiteral("info.circle"), accent, 16);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("notice-text"));
    // Plain text, so characters such as "<" are shown as they are and never read as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(textFont(TextStyle::callout));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColour(m_text, ink);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("close-notice"));
    m_close->setIcon(PrivateIcons::icon(QStringLiteral("xmark"), muted, 10));
    m_close->setIconSize(QSize(10, 10));
    m_close->setFixedSize(18, 18);
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setAccessibleName(QStringLiteral("Bildirimi kapat"));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(m_close, &QToolButton::clicked, this, &NoticeBanner::closeClicked);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
    row->addWidget(m_close, 0, Qt::AlignTop);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(withAlpha(ink, 0.16));
    shadow->setBlurRadius(24); // Qt's blur radius is about twice a shadow radius
    shadow->setOffset(0, 5);
    setGraphicsEffect(shadow);
    hide();
}

void NoticeBanner::setText(const QString& text)
{
    // A failure's description may carry text from the other side.
    m_text->setText(visibleText(text, false));
}

QString NoticeBanner::text() const
{
    return m_text->text();
}

void NoticeBanner::place(const QRect& area)
{
    const int margin = size::bannerMargin;
    // As wide as the text on one line needs, up to the maximum; then as tall as the wrapped text.
    const QMargins padding = layout()->contentsMargins();
    // The room taken beside the text: padding 14 + 14, 16 for the icon, 18 for the close button
    // and two spacings of 10, which adds up to 82 pixels.
    const int chrome = padding.left() + padding.right() + 16 + m_close->width() + 2 * layout()->spacing();
    // The text's width on a single line, plus the surroundings, plus 2 spare pixels. A 300-pixel
    // line gives 384.
    const int natural = m_text->fontMetrics().horizontalAdvance(m_text->text()) + chrome + 2;
    // The smallest of three widths, so short text gets a narrow card. Longer text is capped at the
    // maximum, or at the area minus both margins, and wraps there.
    const int preferred = std::min({size::bannerMaximumWidth, area.width() - 2 * margin, natural});
    // The word-wrapping label gives the layout a height for each width, so the height follows the
    // number of wrapped lines at the chosen width. The size hint is used only when no such height
    // is reported.
    const int height =
        layout()->hasHeightForWidth() ? layout()->heightForWidth(preferred) : sizeHint().height();
    // `right() + 1` and `bottom() + 1` are the area's outer edges. The card therefore ends exactly
    // one margin inside the area on both axes.
    setGeometry(area.right() + 1 - margin - preferred, area.bottom() + 1 - margin - height, preferred,
                height);
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(line, 1));
    painter.setBrush(white);
    // The half-pixel inset lets the 1-pixel pen fall on whole pixels, so the border stays sharp
    // and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::banner, radius::banner);
}
