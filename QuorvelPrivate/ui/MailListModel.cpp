#include "ui/MailListModel.h"

#include "ui/ViewHelpers.h"

void MailListModel::setMails(QList<PrivateMail> mails)
{
    if (mails == m_mails)
        return;
    beginResetModel();
    m_mails = std::move(mails);
    m_rows.clear();
    m_rows.reserve(m_mails.size());
    for (int row = 0; row < m_mails.size(); ++row)
        m_rows.insert(m_mails.at(row).id, row);
    endResetModel();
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
        return mailTitle(mail);
    case Qt::AccessibleTextRole: {
        QString text = mailTitle(mail) + QStringLiteral(", ") + rowDate(mail.date);
        if (mail.isOutgoing)
            text += mail.isDelivered ? QStringLiteral(", Teslim edildi") : QStringLiteral(", Bekliyor");
        return text;
    }
    case Qt::ToolTipRole:
        return {};
    case IdRole:
        return mail.id;
    default:
        return {};
    }
}
