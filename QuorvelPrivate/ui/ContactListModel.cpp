/*
 * Holds every contact, plus m_rows, the indexes of those that match the filter. Each setter
 * ignores input equal to what it holds and otherwise rebuilds the rows inside a model reset, which
 * invalidates the views' indexes. rowOf finds a contact's row again by its id. data and
 * contact(row) both read through m_rows.
 */
#include "ui/ContactListModel.h"

#include "ui/ViewHelpers.h"

namespace {

// What a search compares: upper case, without spaces and hyphens, so that "412f 841b", "Ayşe" and
// "042-970" find what they look like.
QString searchForm(const QString& text)
{
    // Spaces and hyphens are dropped and the text is case-folded, so " 412F 841b" and "412f841B"
    // both become "412f841b", and "042-970" becomes "042970".
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QLatin1Char('-'))
            result.append(c);
    }
    return result.toCaseFolded();
}

} // namespace

void ContactListModel::setContacts(QList<PrivateContact> contacts)
{
    if (contacts == m_contacts)
        return;
    m_contacts = std::move(contacts);
    rebuild();
}

void ContactListModel::setNames(ContactNames names)
{
    if (names == m_names)
        return;
    m_names = std::move(names);
    rebuild();
}

void ContactListModel::setFilter(const QString& text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    rebuild();
}

void ContactListModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    // The filter is converted once. Each contact matches if its shown line, its own name or its
    // fingerprint contains the result; an empty result keeps every contact.
    const QString wanted = searchForm(m_filter);
    for (int index = 0; index < m_contacts.size(); ++index) {
        const PrivateContact& contact = m_contacts.at(index);
        if (wanted.isEmpty() || searchForm(m_names.shown(contact)).contains(wanted) ||
            searchForm(contact.name.value_or(QString())).contains(wanted) ||
            searchForm(contactFingerprint(contact)).contains(wanted))
            m_rows.append(index);
    }
    endResetModel();
}

std::optional<int> ContactListModel::rowOf(const QString& id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (contactID(contact(row)) == id)
            return row;
    }
    return std::nullopt;
}

int ContactListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const
{
    // Invalid indexes and rows past the end get an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PrivateContact& contact = this->contact(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return m_names.shown(contact);
    case Qt::AccessibleTextRole:
        return m_names.shown(contact) + QStringLiteral(", ") +
               (contact.isVerified ? QStringLiteral("Parmak izi doğrulandı")
                                   : QStringLiteral("Parmak izi karşılaştırılmadı"));
    case Qt::ToolTipRole:
        return {}; // a name as a tooltip would be read as markup
    case IdRole:
        return contactID(contact);
    default:
        return {};
    }
}
