/*
 * Builds the small widgets that several screens share: field titles, an error row that hides
 * itself when empty, the brand mark with its painted tile, a panel with a selectable fingerprint,
 * and button faces set through style sheets. Text colour is set through setTextColour, so each
 * label here keeps its colour in every palette group. ErrorLine and FingerprintBox keep their
 * labels as members and pass incoming text through visibleText before showing it. The free
 * functions create a new widget under the given parent, which then owns it by Qt's parent rule.
 */
#include "ui/ViewPieces.h"

#include "ui/Accessibility.h"
#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/texts/ShellTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace PrivatePalette;

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // Setting only the active group would let an inactive window or a disabled widget fall back to
    // the default text colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(palette);
}

QLabel* inputTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so a title that contains markup is shown as typed rather than rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    setTextColour(label, ink);
    return label;
}

ErrorLine::ErrorLine(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new DecorativeIcon(this);
    // The icon's size follows the message font: the callout pixel size plus 2, then scaled, so
    // with a 13 px callout it is drawn at scaled(15).
    icon->setSymbol(QStringLiteral("exclamationmark.circle"), red, scaled(pixelSize(TextStyle::callout) + 2));
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(textFont(TextStyle::callout));
    setTextColour(m_text, red);
    // Top alignment keeps the icon beside the first line when the message wraps onto several
    // lines.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    setVisible(false);
}

void ErrorLine::setMessage(const QString& message)
{
    // A failure's description may carry text from the other side.
    m_text->setText(visibleText(message, false));
    // Visibility follows the message as passed in, so an empty string hides the whole row and a
    // parent layout gives it no space.
    setVisible(!message.isEmpty());
}

QString ErrorLine::message() const
{
    // Returns the text after visibleText, which need not equal the string given to setMessage.
    return m_text->text();
}

ErrorLine* errorText(const QString& message, QWidget* parent)
{
    auto* line = new ErrorLine(parent);
    line->setMessage(message);
    return line;
}

namespace {
class BrandTile : public DecorativeIcon
{
public:
    explicit BrandTile(QWidget* parent) : DecorativeIcon(parent)
    {
        const int side = scaled(size::brandTile);
        setFixedSize(side, side);
        setAlignment(Qt::AlignCenter);
        setPixmap(
            PrivateIcons::pixmap(QStringLiteral("envelope.fill"), white, scaled(18), devicePixelRatioF()));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawRoundedRect(QRectF(rect()), radius::brandTile, radius::brandTile);
        }
        QLabel::paintEvent(event);
    }
};
} // namespace

QWidget* brand(QWidget* parent)
{
    auto* mark = new QWidget(parent);
    mark->setObjectName(QStringLiteral("brand"));
    auto* row = new QHBoxLayout(mark);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* name = new QLabel(mark);
    name->setTextFormat(Qt::PlainText);
    name->setText(shellText::product());
    QFont nameFont = systemFont(19, QFont::DemiBold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    name->setFont(nameFont);
    setTextColour(name, white);
    row->addWidget(new BrandTile(mark));
    row->addWidget(name);
    row->addStretch(1);
    return mark;
}

FingerprintBox::FingerprintBox(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // The 13 px margins keep the labels inside the rounded background that paintEvent draws.
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    setTextColour(m_title, muted);
    m_fingerprint = new QLabel(this);
    m_fingerprint->setTextFormat(Qt::PlainText);
    m_fingerprint->setFont(textFont(TextStyle::caption, QFont::Normal, Design::monospaced));
    m_fingerprint->setWordWrap(true);
    setTextColour(m_fingerprint, muted);
    makeSelectable(m_fingerprint);
    column->addWidget(m_title);
    column->addWidget(m_fingerprint);
}

void FingerprintBox::set(const QString& title, const QString& fingerprint)
{
    m_title->setText(title);
    // The title is shown as given; only the fingerprint passes through visibleText.
    m_fingerprint->setText(visibleText(fingerprint, true));
    // The fingerprint label takes the title as its accessible name, so assistive tools announce
    // which fingerprint it is.
    m_fingerprint->setAccessibleName(title);
}

void FingerprintBox::paintEvent(QPaintEvent*)
{
    // Paints only the background; the child labels then draw their text on top of it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(listSurface);
    painter.drawRoundedRect(QRectF(rect()), radius::fingerprintBox, radius::fingerprintBox);
}

void makeProminent(QPushButton* button, bool large)
{
    const int height = scaled(large ? 34 : 28);
    button->setMinimumHeight(height);
    button->setFont(systemFont(large ? 14 : 13, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    // Each arg fills the lowest remaining placeholder: the two-string call fills %1 and %2, the
    // padding fills %3, the faded accent fills %4; a large button gets 16 px side padding, a small
    // one 12 px.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                       " padding: 0 %3px; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %4; color: rgba(255,255,255,190); }")
            .arg(css(accent), css(accent.darker(120)))
            .arg(large ? 16 : 12)
            .arg(css(withAlpha(accent, 0.45))));
}

void makeBordered(QPushButton* button)
{
    button->setMinimumHeight(scaled(28));
    button->setFont(systemFont(13));
    button->setCursor(Qt::PointingHandCursor);
    // The single arg call fills %1 to %4 in order: text colour, border, pressed background and the
    // faded disabled text colour.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 6px;"
                       " padding: 0 12px; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:disabled { color: %4; }")
            .arg(css(ink), css(line), css(listSurface), css(withAlpha(ink, 0.4))));
}

void makeSelectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
}
