#include "ui/MailListModel.h"

#include "ui/ViewHelpers.h"
#include "ui/texts/ContactTexts.h"
#include "ui/texts/MailTexts.h"

namespace {

// How many mails `mails` has in front of an unchanged copy of `current`, or nothing when it is not
// that: new mail arrives at the top, and then the rows below need not be laid out again.
std::optional<qsizetype> newOnTop(const MailList& mails, const MailList& current)
{
    const qsizetype added = mails.size() - current.size();
    if (added <= 0 || current.isEmpty())
        return std::nullopt;
    for (qsizetype row = 0; row < current.size(); ++row) {
        if (!mails.sameMail(added + row, current, row))
            return std::nullopt;
    }
    return added;
}

// The first and last rows that differ when `mails` holds the same mails as `current` in the same order,
// or nothing when it does not.
std::optional<std::pair<qsizetype, qsizetype>> changedInPlace(const MailList& mails, const MailList& current)
{
    if (mails.size() != current.size())
        return std::nullopt;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype row = 0; row < mails.size(); ++row) {
        if (mails.sameMail(row, current, row))
            continue;
        if (mails.at(row).id != current.at(row).id)
            return std::nullopt;
        if (first < 0)
            first = row;
        last = row;
    }
    return std::pair{first, last};
}

} // namespace

void MailListModel::setMails(MailList mails)
{
    if (mails == m_mails)
        return;
    // A long list is not laid out again for a few new rows at its top.
    if (const auto added = newOnTop(mails, m_mails)) {
        beginInsertRows({}, 0, int(*added - 1));
        m_mails = std::move(mails);
        indexRows();
        endInsertRows();
        return;
    }
    // A read mark keeps the list as it is: no reset, so the view keeps its layout, scroll and selection.
    if (const auto changed = changedInPlace(mails, m_mails)) {
        m_mails = std::move(mails);
        Q_EMIT dataChanged(index(int(changed->first)), index(int(changed->second)));
        return;
    }
    beginResetModel();
    m_mails = std::move(mails);
    indexRows();
    endResetModel();
}

void MailListModel::indexRows()
{
    m_rows.clear();
    m_rows.reserve(m_mails.size());
    for (int row = 0; row < m_mails.size(); ++row)
        m_rows.insert(m_mails.at(row).id, row);
}

std::optional<int> MailListModel::rowOf(const QUuid& id) const
{
    auto found = m_rows.constFind(id);
    if (found == m_rows.constEnd())
        return std::nullopt;
    return *found;
}

void MailListModel::setNames(ContactNames names)
{
    if (names == m_names)
        return;
    m_names = std::move(names);
    if (!m_mails.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_mails.size() - 1)), {RecipientRole});
}

void MailListModel::setUndeliverable(QHash<QUuid, Undeliverable> entries)
{
    if (entries == m_undeliverable)
        return;
    m_undeliverable = std::move(entries);
    if (!m_mails.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_mails.size() - 1)), {DeliveryRole, Qt::AccessibleTextRole});
}

int MailListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_mails.size());
}

QVariant MailListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_mails.size())
        return {};
    const PrivateMail& mail = m_mails.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return shownTitle(mail);
    case Qt::AccessibleTextRole: {
        QString text = shownTitle(mail) + QStringLiteral(", ") + rowDate(mail.date);
        if (const QString recipient = mail.isOutgoing ? m_names.recipient(mail) : QString();
            !recipient.isEmpty())
            text += QStringLiteral(", Alıcı: ") + recipient;
        if (mail.isOutgoing)
            text += mail.isDelivered ? QStringLiteral(", Teslim edildi")
                    : m_undeliverable.contains(mail.id)
                        ? QStringLiteral(", ") + contactText::undeliverableBadge()
                        : QStringLiteral(", Bekliyor");
        else if (mail.isUnread)
            text += mailText::unreadSuffix();
        return text;
    }
    case Qt::ToolTipRole:
        return {}; // a subject as a tooltip would be read as markup
    case IdRole:
        return mail.id;
    case UnreadRole:
        return mail.isUnread && !mail.isOutgoing;
    case RecipientRole:
        return mail.isOutgoing ? m_names.recipient(mail) : QString();
    case DeliveryRole:
        return int(mail.isDelivered                    ? Delivery::delivered
                   : m_undeliverable.contains(mail.id) ? Delivery::undeliverable
                                                       : Delivery::waiting);
    default:
        return {};
    }
}
