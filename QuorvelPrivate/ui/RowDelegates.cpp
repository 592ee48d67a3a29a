#include "ui/RowDelegates.h"

#include "ui/ContactListModel.h"
#include "ui/MailListModel.h"
#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"
#include "ui/ViewHelpers.h"
#include "ui/texts/ContactTexts.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

using namespace PrivatePalette;
using namespace rowGeometry;

namespace {

// Two lines of `width` pixels never hold more characters than this, however long the body: no
// glyph of the caption font is narrower than 2 pixels.
int bodyPrefixLength(int width)
{
    return qMax(16, width);
}

struct Fonts
{
    QFont title = systemFont(13, QFont::DemiBold);
    QFont unreadTitle = systemFont(13, QFont::Bold);
    QFont date = textFont(TextStyle::caption2);
    QFont body = textFont(TextStyle::caption);
    QFont badge = textFont(TextStyle::caption2);
    QFont contactName = systemFont(13, QFont::DemiBold);
    QFont contactLine = textFont(TextStyle::caption);
};

const Fonts& fonts()
{
    static const Fonts instance;
    return instance;
}

int topInset(const QModelIndex& index)
{
    return index.row() == 0 ? listPadding : 0;
}

int bottomInset(const QModelIndex& index)
{
    return index.row() == index.model()->rowCount() - 1 ? listPadding : spacing;
}

// The card of a row: its outer rectangle without the list's padding and spacing.
QRect cardRect(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    return option.rect.adjusted(listPadding, topInset(index), -listPadding, -bottomInset(index));
}

void paintCard(QPainter* painter, const QRect& card, bool selected)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(selected ? selectionBorder : line, 1));
    painter->setBrush(selected ? selection : white);
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), radius::row, radius::row);
}

// The body's first two lines, laid out for `width`; the last one is cut short with an ellipsis.
struct BodyLines
{
    QStringList lines;
};

BodyLines bodyLines(const QString& body, int width)
{
    // Only the prefix is escaped: escapes lengthen a text, so it still fills two lines, and a long
    // body costs nothing more than a short one.
    qsizetype prefix = bodyPrefixLength(width);
    if (prefix < body.size() && body.at(prefix - 1).isHighSurrogate())
        --prefix; // a pair stays whole
    const bool cut = prefix < body.size();
    const QString text = visibleText(body.left(prefix), false);
    const QFontMetrics metrics(fonts().body);
    QTextLayout layout(text, fonts().body);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    BodyLines result;
    layout.beginLayout();
    for (int count = 0; count < 2; ++count) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        QString part = text.mid(textLine.textStart(), textLine.textLength());
        if (count == 1 && (cut || textLine.textStart() + textLine.textLength() < text.size())) {
            // More follows: cut the second line short.
            part = metrics.elidedText(text.mid(textLine.textStart()).section(QLatin1Char('\n'), 0, 0) +
                                          QChar(0x2026),
                                      Qt::ElideRight, width);
        }
        while (part.endsWith(QLatin1Char('\n')))
            part.chop(1);
        result.lines << part;
    }
    layout.endLayout();
    return result;
}

bool isSelected(const QStyleOptionViewItem& option)
{
    return option.state.testFlag(QStyle::State_Selected);
}

// Title and date share the first line; the date keeps its width, the title is cut short. An unread
// message has a bold title and a dot before its date. Returns the line's height; leaves the pen muted.
int paintTitleLine(QPainter* painter, const QRect& content, const QModelIndex& index, const QString& date)
{
    const bool unread = index.data(MailListModel::UnreadRole).toBool();
    const QFont& titleFont = unread ? fonts().unreadTitle : fonts().title;
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics dateMetrics(fonts().date);
    const int dateWidth = dateMetrics.horizontalAdvance(date);
    const int dot = unread ? 7 : 0;
    const int titleWidth = qMax(0, content.width() - dateWidth - 8 - (unread ? dot + 6 : 0));
    const int y = content.top();
    painter->setFont(titleFont);
    painter->setPen(ink);
    // The model's text: the title as every other place shows it, with its hidden characters escaped.
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->drawText(QPoint(content.left(), y + titleMetrics.ascent()),
                      titleMetrics.elidedText(title, Qt::ElideRight, titleWidth));
    painter->setFont(fonts().date);
    painter->setPen(muted);
    painter->drawText(QPoint(content.right() + 1 - dateWidth, y + titleMetrics.ascent()), date);
    if (unread) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        const int centreY = y + titleMetrics.ascent() - dateMetrics.xHeight() / 2;
        painter->drawEllipse(
            QRectF(content.right() + 1 - dateWidth - 6 - dot, centreY - dot / 2.0, dot, dot));
        painter->setBrush(Qt::NoBrush);
        painter->setPen(muted); // the body's colour, as after the date
    }
    return titleMetrics.height();
}

// A sent mail's delivery state at `y`: an icon, the state and the recipient.
void paintDeliveryLine(QPainter* painter, const QRect& content, int y, const QModelIndex& index)
{
    const auto delivery = MailListModel::Delivery(index.data(MailListModel::DeliveryRole).toInt());
    const QColor colour = delivery == MailListModel::Delivery::delivered       ? success
                          : delivery == MailListModel::Delivery::undeliverable ? red
                                                                               : muted;
    const QString symbol = delivery == MailListModel::Delivery::delivered ? QStringLiteral("checkmark.circle")
                           : delivery == MailListModel::Delivery::undeliverable
                               ? QStringLiteral("exclamationmark.circle")
                               : QStringLiteral("clock");
    const QString badge = delivery == MailListModel::Delivery::delivered ? QStringLiteral("Teslim edildi")
                          : delivery == MailListModel::Delivery::undeliverable
                              ? contactText::undeliverableBadge()
                              : QStringLiteral("Bekliyor");
    // The recipient follows the state on the same line, cut short when the row is narrow.
    const QString recipient = index.data(MailListModel::RecipientRole).toString();
    const QString text =
        QFontMetrics(fonts().badge)
            .elidedText(recipient.isEmpty() ? badge : badge + QStringLiteral(" · ") + recipient,
                        Qt::ElideRight, qMax(0, content.width() - 16));
    const QFontMetrics badgeMetrics(fonts().badge);
    const int lineHeight = qMax(badgeMetrics.height(), 12);
    painter->drawPixmap(QPoint(content.left(), y + (lineHeight - 12) / 2),
                        PrivateIcons::pixmap(symbol, colour, 12, painter->device()->devicePixelRatioF()));
    painter->setFont(fonts().badge);
    painter->setPen(colour);
    painter->drawText(
        QPoint(content.left() + 16, y + (lineHeight - badgeMetrics.height()) / 2 + badgeMetrics.ascent()),
        text);
}

} // namespace

QSize MailRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const MailListModel*>(index.model());
    const PrivateMail& mail = model->mail(index.row());
    const int viewWidth = option.widget
                              ? static_cast<const QAbstractItemView*>(option.widget)->viewport()->width()
                              : option.rect.width();
    // Heights depend on the width only; a scroll bar that comes and goes switches between two.
    if (!m_heights.contains(viewWidth) && m_heights.size() >= 2)
        m_heights.clear();
    QHash<QUuid, int>& heights = m_heights[viewWidth];
    int height = 0;
    auto cached = heights.constFind(mail.id);
    if (cached != heights.constEnd()) {
        height = *cached;
    } else {
        const int textWidth = viewWidth - 2 * listPadding - 2 * cardPadding;
        height = 2 * cardPadding + QFontMetrics(fonts().title).height();
        if (!mail.body.isEmpty()) {
            const qsizetype lines = bodyLines(mail.body, textWidth).lines.size();
            height += 6 + int(lines) * QFontMetrics(fonts().body).lineSpacing();
        }
        if (mail.isOutgoing)
            height += 6 + qMax(QFontMetrics(fonts().badge).height(), 12);
        heights.insert(mail.id, height);
    }
    return {viewWidth, height + topInset(index) + bottomInset(index)};
}

void MailRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    const auto* model = static_cast<const MailListModel*>(index.model());
    const PrivateMail& mail = model->mail(index.row());
    painter->save();
    const QRect card = cardRect(option, index);
    paintCard(painter, card, isSelected(option));
    const QRect content = card.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);

    int y = content.top() + paintTitleLine(painter, content, index, rowDate(mail.date));

    if (!mail.body.isEmpty()) {
        y += 6;
        const QFontMetrics bodyMetrics(fonts().body);
        painter->setFont(fonts().body);
        // In the muted pen the title line left.
        for (const QString& text : bodyLines(mail.body, content.width()).lines) {
            painter->drawText(QPoint(content.left(), y + bodyMetrics.ascent()), text);
            y += bodyMetrics.lineSpacing();
        }
    }

    if (mail.isOutgoing)
        paintDeliveryLine(painter, content, y + 6, index);
    painter->restore();
}

QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int viewWidth = option.widget
                              ? static_cast<const QAbstractItemView*>(option.widget)->viewport()->width()
                              : option.rect.width();
    const int textHeight =
        QFontMetrics(fonts().contactName).height() + 4 + QFontMetrics(fonts().contactLine).height();
    const int height = 2 * cardPadding + qMax(textHeight, 22);
    return {viewWidth, height + topInset(index) + bottomInset(index)};
}

void ContactRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const auto* model = static_cast<const ContactListModel*>(index.model());
    const PrivateContact& contact = model->contact(index.row());
    painter->save();
    const QRect card = cardRect(option, index);
    paintCard(painter, card, isSelected(option));
    const QRect content = card.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);

    const int iconSide = 20;
    const QString symbol =
        contact.isVerified ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("person.crop.circle");
    painter->drawPixmap(
        QPoint(content.left(), content.center().y() - iconSide / 2),
        PrivateIcons::pixmap(symbol, accent, iconSide, painter->device()->devicePixelRatioF()));

    const QFontMetrics nameMetrics(fonts().contactName);
    const QFontMetrics lineMetrics(fonts().contactLine);
    const int textLeft = content.left() + iconSide + 9;
    const int textWidth = content.right() - textLeft;
    const int textHeight = nameMetrics.height() + 4 + lineMetrics.height();
    int y = content.top() + (content.height() - textHeight) / 2;
    painter->setFont(fonts().contactName);
    painter->setPen(ink);
    // The model's line: the user's name or the fingerprint form, with the code, drawn as plain text.
    painter->drawText(
        QPoint(textLeft, y + nameMetrics.ascent()),
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 4;
    painter->setFont(fonts().contactLine);
    painter->setPen(muted);
    painter->drawText(QPoint(textLeft, y + lineMetrics.ascent()),
                      contact.isVerified ? QStringLiteral("Parmak izi doğrulandı")
                                         : QStringLiteral("Parmak izi karşılaştırılmadı"));
    painter->restore();
}
