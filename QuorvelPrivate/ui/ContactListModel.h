#pragma once

// The contact list as a list model, rebuilt as a whole when the store publishes new contacts, when
// the names and codes it shows change, or when the filter text changes. Rows are the contacts that
// match the filter, in the store's order.

#include "storage/PrivateState.h"
#include "ui/ContactNames.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

class ContactListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setContacts(QList<PrivateContact> contacts);
    void setNames(ContactNames names);
    // Rows whose shown line (name, fingerprint form, code) or fingerprint holds `text`, ignoring case,
    // white space and hyphens; every contact for the empty text.
    void setFilter(const QString& text);
    const QString& filter() const { return m_filter; }
    // Every contact, whatever the filter.
    const QList<PrivateContact>& contacts() const { return m_contacts; }
    // The contact shown in `row`.
    const PrivateContact& contact(int row) const { return m_contacts.at(m_rows.at(row)); }
    std::optional<int> rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void rebuild();

    QList<PrivateContact> m_contacts;
    ContactNames m_names;
    QString m_filter;
    QList<int> m_rows; // indexes into m_contacts of the rows shown
};
