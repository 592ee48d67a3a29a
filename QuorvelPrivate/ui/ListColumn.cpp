/*
 * Builds the middle column as a contact filter, an empty-list line and two list views, one over a
 * mail model and one over a contact model; showRows shows at most one of the two views. Each
 * setter updates its model and then calls showRows, which decides what is visible and selects the
 * window's current mail and contact again by identifier. Clicks, activations and selection changes
 * become mailClicked or contactClicked with the row's identifier. Selections the column makes
 * itself run with m_syncing set, so they emit nothing. A right click on a contact row offers a
 * rename action that reports that contact.
 */
#include "ui/ListColumn.h"

#include "ui/Accessibility.h"
#include "ui/ContactListModel.h"
#include "ui/ContactNames.h"
#include "ui/MailListModel.h"
#include "ui/PrivatePalette.h"
#include "ui/RowDelegates.h"
#include "ui/ViewPieces.h"
#include "ui/texts/ContactTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScopedValueRollback>
#include <QVBoxLayout>

using namespace PrivatePalette;

namespace {
// Makes a frameless single-selection list over `model`, drawn by `delegate`, on the list surface
// colour with no horizontal scroll bar.
QListView* listView(QAbstractItemModel* model, QAbstractItemDelegate* delegate, QWidget* parent)
{
    auto* view = new QListView(parent);
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the rows out again whenever the view is resized, so wrapped rows follow the
    // column's width.
    view->setResizeMode(QListView::Adjust);
    // Long lists are laid out a batch at a time between events: the first rows show at once.
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(50);
    view->setMouseTracking(false);
    view->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, listSurface);
    view->setPalette(palette);
    view->viewport()->setAutoFillBackground(true);
    return view;
}
} // namespace

ListColumn::ListColumn(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("listing"));
    setMinimumWidth(scaled(size::listMinimumWidth));
    setMaximumWidth(scaled(size::listMaximumWidth));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, listSurface);
    setPalette(palette);

    buildLists();
    connectLists();
    buildFilter();
    buildEmptyLine();
    buildLayout();
    showRows();
}

void ListColumn::buildLists()
{
    m_mails = new MailListModel(this);
    m_contacts = new ContactListModel(this);
    m_mailView = listView(m_mails, new MailRowDelegate(this), this);
    m_mailView->setObjectName(QStringLiteral("mail-list"));
    m_mailView->setAccessibleName(QStringLiteral("İletiler"));
    m_contactView = listView(m_contacts, new ContactRowDelegate(this), this);
    m_contactView->setObjectName(QStringLiteral("contact-list"));
    m_contactView->setAccessibleName(QStringLiteral("Arkadaşlar"));
    // Contact rows are measured one by one instead of all being given the first row's height.
    m_contactView->setUniformItemSizes(false);
}

void ListColumn::connectLists()
{
    // A click (or a key that moves the current row) reports the row; the window decides.
    connect(m_mailView, &QListView::clicked, this,
            [this](const QModelIndex& index) { Q_EMIT mailClicked(m_mails->mail(index.row()).id); });
    connect(m_contactView, &QListView::clicked, this, [this](const QModelIndex& index) {
        Q_EMIT contactClicked(index.data(ContactListModel::IdRole).toString());
    });
    // activated covers Return on the current row and the platform's activating click, so those
    // report the same way as a click.
    connect(m_mailView, &QListView::activated, this,
            [this](const QModelIndex& index) { Q_EMIT mailClicked(m_mails->mail(index.row()).id); });
    connect(m_contactView, &QListView::activated, this, [this](const QModelIndex& index) {
        Q_EMIT contactClicked(index.data(ContactListModel::IdRole).toString());
    });
    // Moving the selection with the keyboard counts as a click on the new row.
    connect(m_mailView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // With single selection there is at most one selected index, and the first one is
        // reported.
        const QModelIndexList rows = m_mailView->selectionModel()->selectedIndexes();
        // m_syncing is set while selectRow restores the window's selection, so that change does
        // not report itself as a click.
        if (!m_syncing && !rows.isEmpty())
            Q_EMIT mailClicked(m_mails->mail(rows.first().row()).id);
    });
    connect(m_contactView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_contactView->selectionModel()->selectedIndexes();
        if (!m_syncing && !rows.isEmpty())
            Q_EMIT contactClicked(rows.first().data(ContactListModel::IdRole).toString());
    });

    // A custom menu policy makes right clicks arrive as a position, which is mapped to the row
    // beneath it.
    m_contactView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_contactView, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_contactView->indexAt(position);
        if (QMenu* menu = contactMenu(index)) {
            // popup does not block, so the menu deletes itself on close rather than being deleted
            // here.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_contactView->viewport()->mapToGlobal(position));
        }
    });
}

// Contacts are found by the user's name for them, their code or fingerprint.
void ListColumn::buildFilter()
{
    m_contactFilter = new QLineEdit(this);
    m_contactFilter->setObjectName(QStringLiteral("contact-filter"));
    m_contactFilter->setPlaceholderText(contactText::filterField());
    m_contactFilter->setAccessibleName(contactText::filterField());
    m_contactFilter->setClearButtonEnabled(true);
    // The filter text is capped at 100 characters.
    m_contactFilter->setMaxLength(100);
    connect(m_contactFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        // showRows runs after the model is filtered, so a filter that matches nothing swaps the
        // list for the no-matches line.
        m_contacts->setFilter(text);
        showRows();
    });
}

void ListColumn::buildEmptyLine()
{
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("no-rows"));
    auto* emptyRow = new QHBoxLayout(m_empty);
    emptyRow->setContentsMargins(12, 12, 12, 12);
    emptyRow->setSpacing(8);
    m_emptyIcon = new DecorativeIcon(m_empty);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setWordWrap(true);
    m_emptyText->setFont(textFont(TextStyle::callout));
    setTextColour(m_emptyText, muted);
    emptyRow->addWidget(m_emptyIcon, 0, Qt::AlignTop);
    emptyRow->addWidget(m_emptyText, 1);
}

void ListColumn::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* filterFrame = new QVBoxLayout;
    filterFrame->setContentsMargins(10, 10, 10, 0);
    filterFrame->addWidget(m_contactFilter);
    column->addLayout(filterFrame);
    auto* emptyFrame = new QVBoxLayout;
    emptyFrame->setContentsMargins(10, 10, 10, 0);
    emptyFrame->addWidget(m_empty);
    column->addLayout(emptyFrame);
    column->addWidget(m_mailView, 1);
    column->addWidget(m_contactView, 1);
    // The column's items are, in order, the filter frame, the empty frame, the two views and this
    // stretch at index 4; showRows gives it stretch 1 when the list is empty, so the empty line
    // stays at the top.
    column->addStretch(0);
}

QSize ListColumn::sizeHint() const
{
    // The ideal width is the scaled list width; the height is whatever the base class suggests.
    return {scaled(size::listIdealWidth), QWidget::sizeHint().height()};
}

void ListColumn::setSection(MailSection section)
{
    if (section != m_section)
        m_contactFilter->clear(); // a search belongs to the visit it was typed in
    m_section = section;
    showRows();
}

void ListColumn::setMails(MailList mails)
{
    // showRows follows every model change because it also restores the selection, which a rebuilt
    // model forgets.
    m_mails->setMails(std::move(mails));
    showRows();
}

void ListColumn::setContacts(QList<PrivateContact> contacts)
{
    m_contacts->setContacts(std::move(contacts));
    showRows();
}

void ListColumn::setSelectedMail(const std::optional<QUuid>& id)
{
    m_selectedMail = id;
    // rowOf gives no row when the id is not in the current list, and selectRow then clears the
    // selection.
    selectRow(m_mailView, id ? m_mails->rowOf(*id) : std::nullopt);
}

void ListColumn::setSelectedContact(const std::optional<QString>& id)
{
    m_selectedContact = id;
    selectRow(m_contactView, id ? m_contacts->rowOf(*id) : std::nullopt);
}

void ListColumn::setNames(const ContactNames& names)
{
    m_contacts->setNames(names);
    m_mails->setNames(names);
    showRows();
}

void ListColumn::setUndeliverable(const QHash<QUuid, Undeliverable>& entries)
{
    // Only the mail model is told; visibility and selection stay as they are.
    m_mails->setUndeliverable(entries);
}

QMenu* ListColumn::contactMenu(const QModelIndex& index)
{
    // A right click on empty space gives an invalid index, and an index from another model is
    // refused; either way no menu is shown.
    if (!index.isValid() || index.model() != m_contacts)
        return nullptr;
    // The contact is captured by value, so the rename action reports it even if the model changes
    // before the action is triggered.
    const PrivateContact contact = m_contacts->contact(index.row());
    auto* menu = new QMenu(m_contactView);
    menu->setObjectName(QStringLiteral("contact-menu"));
    QAction* rename = menu->addAction(contactText::rename());
    rename->setObjectName(QStringLiteral("rename"));
    connect(rename, &QAction::triggered, this, [this, contact] { Q_EMIT renameContactRequested(contact); });
    return menu;
}

QString ListColumn::emptyText() const
{
    // isVisibleTo(this) asks whether the line is shown within the column, so the answer holds even
    // while the column itself is hidden.
    return m_empty->isVisibleTo(this) ? m_emptyText->text() : QString();
}

void ListColumn::showRows()
{
    const bool contacts = m_section == MailSection::contacts;
    const bool empty = contacts ? m_contacts->rowCount() == 0 : m_mails->rowCount() == 0;
    m_emptyIcon->setSymbol(mailSection::icon(m_section), accent, 15);
    // In the contacts section, when the model holds any contacts, the filter is shown and an empty
    // list reads as no matches; with no contacts at all the filter is hidden and the section's own
    // empty text is used. Other sections never show the filter.
    const bool filtered = contacts && !m_contacts->contacts().isEmpty();
    m_emptyText->setText(filtered ? contactText::noMatches() : mailSection::emptyText(m_section));
    m_contactFilter->setVisible(filtered);
    m_empty->setVisible(empty);
    m_mailView->setVisible(!contacts && !empty);
    m_contactView->setVisible(contacts && !empty);
    // Before buildLayout there is no layout yet, so the stretch is set only once one exists.
    if (layout())
        static_cast<QBoxLayout*>(layout())->setStretch(4, empty ? 1 : 0);
    // A rebuilt model forgets its selection: show the window's again.
    selectRow(m_mailView, m_selectedMail ? m_mails->rowOf(*m_selectedMail) : std::nullopt);
    selectRow(m_contactView, m_selectedContact ? m_contacts->rowOf(*m_selectedContact) : std::nullopt);
}

void ListColumn::selectRow(QListView* view, std::optional<int> row)
{
    QItemSelectionModel* selection = view->selectionModel();
    // The rollback sets m_syncing for the whole call and restores it on either return.
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    if (!row) {
        // Clearing only when something is selected or current avoids emitting selection signals
        // for nothing.
        if (selection->hasSelection() || selection->currentIndex().isValid())
            selection->clear();
        return;
    }
    const QModelIndex index = view->model()->index(*row, 0);
    // Nothing is done when the row is already selected and current, so restoring the same row
    // emits nothing.
    if (selection->isSelected(index) && selection->currentIndex() == index)
        return;
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}
