#pragma once

// The faces of the list rows: mail rows (title, date, up to two lines of body, delivery badge) and
// contact rows (icon, short name, verification line), on a rounded card that is highlighted when the
// row is the selected one. Heights are measured once per mail and cached, so long lists lay out fast.

#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

// Space around the cards: the list is padded by 10, cards are 5 apart.
namespace rowGeometry {
inline constexpr int listPadding = 10;
inline constexpr int spacing = 5;
inline constexpr int cardPadding = 11;
} // namespace rowGeometry

class MailRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    // Card heights by view width, then by mail.
    mutable QHash<int, QHash<QUuid, int>> m_heights;
};

class ContactRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
