#pragma once

// The middle column: the mails of the current section, or the contacts, as a lazily drawn list,
// with a single line in place of an empty list. The selection it shows is the window's, found by
// identifier after every refresh; a click reports the identifier and changes nothing itself.

#include "storage/PrivateState.h"
#include "store/PrivateStore.h"
#include "ui/MailSection.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class ContactListModel;
class ContactNames;
class QLineEdit;
class QMenu;
class DecorativeIcon;
class MailListModel;
class QLabel;
class QListView;

class ListColumn : public QWidget
{
    Q_OBJECT
public:
    explicit ListColumn(QWidget* parent = nullptr);

    void setSection(MailSection section);
    void setMails(MailList mails);
    void setContacts(QList<PrivateContact> contacts);
    void setSelectedMail(const std::optional<QUuid>& id);
    void setSelectedContact(const std::optional<QString>& id);
    // Whom rows name, and which sent mails cannot be delivered.
    void setNames(const ContactNames& names);
    void setUndeliverable(const QHash<QUuid, Undeliverable>& entries);

    QSize sizeHint() const override;

    QListView* mailView() const { return m_mailView; }
    QListView* contactView() const { return m_contactView; }
    // The search field above the contacts.
    QLineEdit* contactFilter() const { return m_contactFilter; }
    // The context menu of a contact row, shown by a right click; the caller owns it.
    QMenu* contactMenu(const QModelIndex& index);
    MailListModel* mailModel() const { return m_mails; }
    ContactListModel* contactModel() const { return m_contacts; }
    // The empty-list line, or an empty text when rows are shown.
    QString emptyText() const;

Q_SIGNALS:
    void mailClicked(const QUuid& id);
    void contactClicked(const QString& id);
    void renameContactRequested(const PrivateContact& contact);

private:
    // The constructor's steps, in this order: the widgets are made in their Tab order.
    void buildLists();
    void connectLists();
    void buildFilter();
    void buildEmptyLine();
    void buildLayout();
    void showRows();
    void selectRow(QListView* view, std::optional<int> row);

    MailSection m_section = MailSection::inbox;
    bool m_syncing = false;
    std::optional<QUuid> m_selectedMail;
    std::optional<QString> m_selectedContact;
    MailListModel* m_mails;
    ContactListModel* m_contacts;
    QListView* m_mailView;
    QListView* m_contactView;
    QLineEdit* m_contactFilter;
    QWidget* m_empty;
    DecorativeIcon* m_emptyIcon;
    QLabel* m_emptyText;
};
