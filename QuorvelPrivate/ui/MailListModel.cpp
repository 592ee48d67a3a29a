#include "ui/MailListModel.h"

#include "ui/ViewHelpers.h"

namespace {

// How many mails `mails` has in front of an unchanged copy of `current`, or nothing when it is not
// that: new mail arrives at the top, and then the rows below need not be laid out again.
std::optional<qsizetype> newOnTop(const QList<PrivateMail>& mails, const QList<PrivateMail>& current)
{
    const qsizetype added = mails.size() - current.size();
    if (added <= 0 || current.isEmpty())
        return std::nullopt;
    for (qsizetype row = 0; row < current.size(); ++row) {
        if (mails.at(added + row) != current.at(row))
            return std::nullopt;
    }
    return added;
}

} // namespace

void MailListModel::setMails(QList<PrivateMail> mails)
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
        if (mail.isOutgoing)
            text += mail.isDelivered ? QStringLiteral(", Teslim edildi") : QStringLiteral(", Bekliyor");
        return text;
    }
    case Qt::ToolTipRole:
        return {}; // a subject as a tooltip would be read as markup
    case IdRole:
        return mail.id;
    default:
        return {};
    }
}
