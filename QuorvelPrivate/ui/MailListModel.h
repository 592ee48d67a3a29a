#pragma once

// The mails of one section as a list model, rebuilt whenever the store publishes new lists: new mail
// on top is inserted, the same mails with some changed (a read mark, a delivery) are changed in place,
// anything else replaces the whole list. Rows are found again by identifier, which is how selections
// survive a refresh.

#include "storage/PrivateState.h"
#include "store/PrivateStore.h"
#include "ui/ContactNames.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

class MailListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RecipientRole, // sent mail: the line that names its recipient (ContactNames::recipient)
        DeliveryRole,  // sent mail: a Delivery
        UnreadRole,    // bool: a received message not yet read (its row is drawn bold)
    };
    enum class Delivery { delivered, waiting, undeliverable };

    using QAbstractListModel::QAbstractListModel;

    // Swaps in a new list; does nothing when it equals the current one.
    void setMails(MailList mails);
    const MailList& mails() const { return m_mails; }
    const PrivateMail& mail(int row) const { return m_mails.at(row); }
    std::optional<int> rowOf(const QUuid& id) const;
    // Whom sent rows name, and which of them cannot be delivered; rows change in place.
    void setNames(ContactNames names);
    void setUndeliverable(QHash<QUuid, Undeliverable> entries);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void indexRows();

    MailList m_mails;
    QHash<QUuid, int> m_rows;
    ContactNames m_names;
    QHash<QUuid, Undeliverable> m_undeliverable;
};
