#include "ui/ContactListModel.h"

#include "ui/ViewHelpers.h"

void ContactListModel::setContacts(QList<PrivateContact> contacts)
{
    if (contacts == m_contacts)
        return;
    beginResetModel();
    m_contacts = std::move(contacts);
    endResetModel();
}

std::optional<int> ContactListModel::rowOf(const QString& id) const
{
    for (int row = 0; row < m_contacts.size(); ++row) {
        if (contactID(m_contacts.at(row)) == id)
            return row;
    }
    return std::nullopt;
}

int ContactListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_contacts.size())
        return {};
    const PrivateContact& contact = m_contacts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return contactLabel(contactFingerprint(contact));
    case Qt::AccessibleTextRole:
        return contactLabel(contactFingerprint(contact)) + QStringLiteral(", ") +
               (contact.isVerified ? QStringLiteral("Parmak izi doğrulandı") : QStringLiteral("Parmak izi karşılaştırılmadı"));
    case IdRole:
        return contactID(contact);
    default:
        return {};
    }
}
