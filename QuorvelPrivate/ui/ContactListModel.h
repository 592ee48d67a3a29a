#pragma once

// The contact list as a list model, rebuilt as a whole when the store publishes new contacts.

#include "storage/PrivateState.h"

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
    const QList<PrivateContact>& contacts() const { return m_contacts; }
    const PrivateContact& contact(int row) const { return m_contacts.at(row); }
    std::optional<int> rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<PrivateContact> m_contacts;
};
